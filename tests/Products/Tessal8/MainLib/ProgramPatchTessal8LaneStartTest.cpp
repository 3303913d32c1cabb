// Voices of one vector that start together (Voice::StartTogether, as the
// voice allocator starts a note's voices) leave the lanes' blocks exactly as
// starting them one after the other does.

#include <cstring>
#include <vector>

#include "Engine/Voice/VoiceStartBatch.h"
#include "ProgramPatchTessal8TestFixture.h"

namespace Quorvane::Testing {

namespace {

// The per-lane start values of one vector, byte for byte.
struct VectorStartValues {
    std::vector<unsigned char> bytes;

    template <class Block>
    void Add(const Block& block)
    {
        AddRange(&block, &block + 1);
    }
    void AddRange(const void* from, const void* to)
    {
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(from), static_cast<const unsigned char*>(to));
    }
};

// The first byte at which the two differ; -1 for none.
int FirstDifference(const VectorStartValues& a, const VectorStartValues& b)
{
    if (a.bytes.size() != b.bytes.size())
        return 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace

class ProgramPatchTessal8LaneStartTest : public ProgramPatchTessal8Test {
protected:
    // Twelve voices: three vectors of four lanes (the pool spreads a note's
    // voices over the three lists).
    static constexpr int kVoiceCount = 12;

    std::vector<Voice*> Allocate()
    {
        std::vector<Voice*> voices;
        for (int i = 0; i < kVoiceCount; ++i) {
            VoiceInitialState* state = Note(MidiMessage(0x90, 48 + 3 * i, 40 + 7 * i)).PopFront();
            ReleaseNoteStates();
            if (state == nullptr)
                break;
            state->zoneGain = 0.5f + 0.03f * static_cast<float>(i);
            state->unisonSide = i % 3 - 1;
            state->randomValue = 0.1f * static_cast<float>(i % 5);
            if (Voice* voice = pool->AllocateVoice(state, nullptr, &owner))
                voices.push_back(voice);
        }
        return voices;
    }

    // The vectors' values in the order of the voices.
    std::vector<VectorStartValues> Capture(const std::vector<Voice*>& voices)
    {
        std::vector<VectorStartValues> values;
        for (Voice* voice : voices) {
            const Tessal8VoiceSubRateParams& subRate = SubRate(*voice);
            const Tessal8VoiceAudioRateParams& audioRate = AudioRate(*voice);
            VectorStartValues value;
            value.Add(subRate.pitch);
            value.Add(subRate.pitchLaneOffset);
            // The envelope's values after its random seeds (which come from
            // the cycle counter when a vector's blocks are built).
            const EGSubRateParams& envelope = subRate.ampEnvelope;
            value.AddRange(&envelope.trigger, &envelope.finishStamp + 1);
            // The amplifier's values after its link to the envelope's output.
            value.AddRange(&subRate.amp.fadeBlockOffset, &subRate.amp + 1);
            value.Add(subRate.pan);
            value.Add(audioRate.oscillator);
            value.Add(audioRate.amp);
            value.Add(audioRate.pan);
            value.Add(audioRate.startMask);
            values.push_back(std::move(value));
        }
        return values;
    }

    void FreeAll(const std::vector<Voice*>& voices)
    {
        for (Voice* voice : voices)
            pool->FreeVoice(*voice);
        mContext.DrainSubrateTasks();
    }
};

TEST_F(ProgramPatchTessal8LaneStartTest, LanesStartedTogetherMatchLanesStartedOneByOne)
{
    AddZone();
    SetInt(patch->GetOutput().GetPan(), 20);
    SetInt(patch->GetAmp().GetVelocityIntensity(), 60);

    std::vector<Voice*> voices = Allocate();
    ASSERT_EQ(static_cast<int>(voices.size()), kVoiceCount);
    for (Voice* voice : voices)
        ASSERT_TRUE(voice->Start(Now()));
    const std::vector<VectorStartValues> oneByOne = Capture(voices);
    FreeAll(voices);

    voices = Allocate();
    ASSERT_EQ(static_cast<int>(voices.size()), kVoiceCount);
    ASSERT_TRUE(patch->StartsVoicesTogether());
    {
        VoiceStartBatch batch(Now());
        for (Voice* voice : voices)
            batch.Add(*voice);
    }
    int fullVectors = 0;
    for (Voice* voice : voices) {
        EXPECT_EQ(voice->GetState(), VoiceState::STARTED);
        fullVectors += voice->GetVector()->CountOccupiedLanes() == SoundingVoiceVector::kLaneCount ? 1 : 0;
    }
    EXPECT_EQ(fullVectors, kVoiceCount);
    const std::vector<VectorStartValues> together = Capture(voices);
    ASSERT_EQ(together.size(), oneByOne.size());
    for (std::size_t i = 0; i < together.size(); ++i)
        EXPECT_EQ(FirstDifference(together[i], oneByOne[i]), -1) << "voice " << i;
    for (Voice* voice : voices)
        ASSERT_NE(ProgramPatchTessal8::GetDsp(*voice->GetVector()), nullptr);
    FreeAll(voices);
}

TEST_F(ProgramPatchTessal8LaneStartTest, AWaveSequenceZoneStartsItsVoicesOneByOne)
{
    AddZone(DynamicMultiSampleSetVelocityZone::kWaveSequenceType);
    EXPECT_FALSE(patch->StartsVoicesTogether());
}

} // namespace Quorvane::Testing
