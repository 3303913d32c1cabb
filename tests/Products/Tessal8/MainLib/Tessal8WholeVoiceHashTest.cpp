// The whole product voice, bit for bit: an active ProgramPatchTessal8 with
// "LPF 4-pole" playing 64 notes of a looped test-bank sine (mono, or a
// stereo sample) in the vectors of a real voice pool over the three lists,
// every block running the owner's ReleaseFinishedLanes (finish test, stamps,
// compaction) and, per list, the activation step, the voice modulators, the
// sub-rate stages and the render. Along the way a third of the notes end
// (their vectors are compacted), the cutoff and the pitch's tune move, and
// eight notes start again. The written bus slots of every block are hashed;
// the hash is the voice's output as it was first recorded, so any change of
// the sub-rate step or the render that alters a single bit shows here.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "SubRate/Modulation/DelayedActivationBase.h"
#include "TestRigs/Tessal8WholeVoiceRig.h"

namespace Quorvane::Testing {
namespace Tessal8WholeVoiceHashTests {

constexpr int kVoices = Tessal8WholeVoiceRig::kVoices;
constexpr std::uint16_t kBank = 16;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

class Tessal8WholeVoiceHashTest : public testing::TestWithParam<bool> {
protected:
    Tessal8WholeVoiceHashTest()
        : mRig(GetParam(), kBank, "/tmp/tessal8-voice-hash-XXXXXX"),
          mContext(mRig.GetContext()),
          mPatch(mRig.GetPatch()),
          mPool(mRig.GetPool()),
          mBuses(mRig.GetBuses())
    {
        EXPECT_TRUE(mRig.IsReady()) << mRig.Error();
    }

    void NoteOn(int note, int velocity)
    {
        VoiceInitialState* state = mRig.RequestNote(note, velocity);
        ASSERT_NE(state, nullptr);
        Voice* voice = mRig.StartVoice(state);
        ASSERT_NE(voice, nullptr);
        mVoices[note & 127] = voice;
    }
    void NoteOff(int note)
    {
        if (Voice* voice = mVoices[note & 127]) {
            voice->Release(0, mContext.GetBlockCount());
            mVoices[note & 127] = nullptr;
        }
    }

    // One block of every stage, its written bus slots folded into the hash.
    void Block()
    {
        mRig.BeginBlock(true);
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            mRig.RunList(list);
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
            const VoiceOutputBuses::Slot& slot = mBuses.Get(thread, 0);
            Fold(slot.written ? 1u : 0u);
            if (!slot.written)
                continue;
            for (const float sample : slot.frames) {
                std::uint32_t bits;
                std::memcpy(&bits, &sample, sizeof bits);
                Fold(bits);
            }
        }
    }
    void Fold(std::uint32_t word)
    {
        for (int i = 0; i < 4; ++i) {
            mHash ^= (word >> (8 * i)) & 0xFFu;
            mHash *= 1099511628211ull;
        }
    }

    Tessal8WholeVoiceRig mRig;
    Context& mContext;
    ProgramPatchTessal8* const mPatch;
    VoicePool* const mPool;
    VoiceOutputBuses& mBuses;
    Voice* mVoices[128] = {};
    std::uint64_t mHash = 14695981039346656037ull;
};

TEST_P(Tessal8WholeVoiceHashTest, TheWholeVoiceRendersAsRecordedBitForBit)
{
    ASSERT_NE(mPatch, nullptr);
    ASSERT_EQ(mPatch->GetActivationState(), DelayedActivationBase::RUNNING);
    for (int v = 0; v < kVoices; ++v)
        NoteOn(36 + v, 40 + (v * 37) % 88);
    for (int block = 0; block < 40; ++block)
        Block();
    EXPECT_EQ(mPool->CountSoundingVoices(), static_cast<std::size_t>(kVoices));
    // A third of the notes end; their vectors empty and are compacted.
    for (int v = 0; v < kVoices; v += 3)
        NoteOff(36 + v);
    for (int block = 0; block < 60; ++block)
        Block();
    // The cutoff and the tune move; eight notes start again.
    mPatch->GetFilter().GetObject()->GetFrequency().SetValue(Int(6200), Object::DIRECT);
    mPatch->GetPitch().GetTune().SetValue(Int(37), Object::DIRECT);
    for (int v = 0; v < 24; v += 3)
        NoteOn(36 + v, 100);
    for (int block = 0; block < 60; ++block)
        Block();
    const std::size_t sounding = mPool->CountSoundingVoices();
    EXPECT_LT(sounding, static_cast<std::size_t>(kVoices));
    EXPECT_GT(sounding, static_cast<std::size_t>(kVoices / 2));
    const std::uint64_t recorded = GetParam() ? 0xa79245c791022792ull : 0x42f8db3dc6fe2c39ull;
    EXPECT_EQ(mHash, recorded) << std::hex << "0x" << mHash;
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, Tessal8WholeVoiceHashTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Stereo" : "Mono"; });

} // namespace Tessal8WholeVoiceHashTests
} // namespace Quorvane::Testing
