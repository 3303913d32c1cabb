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

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Engine/Context/Context.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePatch.h"
#include "Engine/Voice/VoicePool.h"
#include "Engine/VoiceOutputBuses.h"
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Modulation/DelayedActivationBase.h"
#include "SubRate/VoiceModels/PatchSlotManager.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "System/FileSystem.h"

namespace Quorvane::Testing {
namespace {

constexpr int kVoices = 64;
constexpr int kLowPass4Pole = 4;
constexpr std::uint8_t kOwner = 2;
constexpr std::uint16_t kBank = 16;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

class HashTrack : public ProgramPatchOwner {
public:
    explicit HashTrack(VoiceOutputBuses& buses) : mBuses(buses) {}
    VoiceOutputBuses* GetVoiceOutputBuses() override { return &mBuses; }

private:
    VoiceOutputBuses& mBuses;
};

class Tessal8WholeVoiceHashTest : public testing::TestWithParam<bool> {
protected:
    Tessal8WholeVoiceHashTest()
    {
        char pattern[] = "/tmp/tessal8-voice-hash-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        PcmDynamicHeap::GetInstance()->CreatePool(4 << 20);
        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.channels = GetParam() ? 2 : 1;
        sine.startCacheBytes = 32768;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        EXPECT_TRUE(QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error)) << error;
        EXPECT_TRUE(SampleBankManager::GetInstance()->LoadBank(written.indexPath));
        const Uuid uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, 0));
        mMultiSample = MultiSampleSetVelocityZone::ResolveMultiSample(uuid);
        if (mMultiSample == nullptr)
            return;
        SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
        mCacheHeld = sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr);

        VoiceModelManager& manager = mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        mStates = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(2 * kVoices);
        mPool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *mStates, kVoices);
        auto model = std::make_unique<VoiceModelTessal8>();
        VoiceModelTessal8& tessal8 = *model;
        manager.RegisterVoiceModel(std::move(model));
        manager.AllocateVectorStorage(*mPool);
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 1u << 30);

        DynamicMultiSampleSetVelocityZoneList::Install();
        std::unique_ptr<ProgramPatchBase> made = tessal8.CreatePatch(&mTrack);
        mPatch.reset(static_cast<ProgramPatchTessal8*>(made.release()));
        MultiSampleSet::VelocityLayers& layers = mPatch->GetOscillator().GetMultiSampleSet().GetVelocityLayers();
        layers.CreateChildObject(-1, 1, Object::DIRECT);
        auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(
            DynamicMultiSampleSetVelocityZoneList::GetZone(layers, 0)->GetZone());
        if (zone == nullptr)
            return;
        zone->GetMultiSampleParameter().SetValue(ParameterValue(uuid), Object::DIRECT);
        mPatch->GetFilter().GetTypeParameter().SetValue(Int(kLowPass4Pole), Object::DIRECT);
        mPatch->Activate(false, false);
        for (int block = 0; block < 16 && mPatch->GetActivationState() != DelayedActivationBase::RUNNING; ++block) {
            mContext.DrainSubrateTasks();
            mContext.GetSubrateBlockCount().Advance();
            mPatch->StepActivation(mPatch->GetSynthesisThread());
        }
    }
    ~Tessal8WholeVoiceHashTest() override
    {
        if (mPatch) {
            mPatch->DeactivateAndRelease();
            mContext.DrainSubrateTasks();
            mPatch.reset();
        }
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        if (mCacheHeld) {
            SampleBase* sample = mMultiSample->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        std::filesystem::remove_all(mFolder);
    }

    void NoteOn(int note, int velocity)
    {
        VoiceInitialStateList states;
        mPatch->HandleNote(MidiMessage(0x90, note, velocity), 1, states);
        VoiceInitialState* state = states.PopFront();
        ASSERT_NE(state, nullptr);
        mOwner.stamp = mContext.GetBlockCount();
        Voice* voice = mPool->AllocateVoice(state, nullptr, &mOwner);
        ASSERT_NE(voice, nullptr);
        voice->Start(mContext.GetBlockCount());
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
        mBuses.ClearWrittenFlags();
        mOwner.stamp = mContext.GetSubrateBlockCount().Advance();
        mPatch->ReleaseFinishedLanes();
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            VoiceVectorList& vectors = mPatch->GetVoiceList(list);
            mPatch->StepActivation(list);
            mPatch->ProcessVoiceModulators(vectors);
            mPatch->ProcessSubRate(vectors);
            mPatch->RenderList(list);
        }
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

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    std::string mFolder;
    const MultiSampleBase* mMultiSample = nullptr;
    bool mCacheHeld = false;
    VoiceInitialStatePool* mStates = nullptr;
    VoicePool* mPool = nullptr;
    VoiceOutputBuses mBuses;
    HashTrack mTrack{mBuses};
    VoiceVectorOwner mOwner;
    std::unique_ptr<ProgramPatchTessal8> mPatch;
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

} // namespace
} // namespace Quorvane::Testing
