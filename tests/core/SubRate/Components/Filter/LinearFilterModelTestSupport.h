#pragma once

// Test support for the object side of the cascade, resonant and multi
// filter models: an engine context for the object tree, a voice vector with
// sounding lanes (no owner, so no macro modifiers), and a render of blocks
// whose coefficients stay at the start values the model wrote.

#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "FilterDspHarness.h"
#include "MIDI/MidiMessage.h"
#include "Parameter/ParameterBase.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Components/Filter/FilterBase.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"
#include "FilterAllocationCounter.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane::FilterTest {

inline ParameterValue IntValue(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A vector whose lanes 0 .. lanes - 1 sound (notes 60, 61, ...).
class SoundingVector {
public:
    explicit SoundingVector(int lanes)
    {
        mFixture.patch.singleList = true;
        for (int lane = 0; lane < lanes; ++lane) {
            VoiceInitialState* state =
                mFixture.initialStates.Acquire(&mFixture.patch, MidiMessage(0x90, 60 + lane, 100));
            Voice* voice = mFixture.pool.AllocateVoice(state, nullptr, nullptr);
            EXPECT_NE(voice, nullptr);
            if (voice == nullptr)
                continue;
            EXPECT_TRUE(voice->Start(1));
            mVector = voice->GetVector();
        }
    }
    SoundingVoiceVector& Get() { return mVector != nullptr ? *mVector : mEmpty; }

private:
    Testing::VoiceFixture mFixture{8};
    SoundingVoiceVector* mVector = nullptr;
    SoundingVoiceVector mEmpty;
};

// "Frequency" and "Resonance" for one lane (ModelBench::StartLanes).
struct LaneParameters {
    int frequency;  // hundredths of a semitone
    int resonance;  // hundredths of a percent
};

// A model with the three built-in frequency modulations Off and its block
// in aligned storage.
template <class Model>
class ModelBench {
public:
    ModelBench() : model(nullptr)
    {
        for (BuiltInModulation* modulation :
             {&model.GetKeyTrackModulation(), &model.GetLfoModulation(),
              static_cast<BuiltInModulation*>(&model.GetEgModulation())})
            modulation->GetSource().SetValue(IntValue(0), Object::DIRECT);
        block = model.InitializeAudioRateParams(mBlockStorage);
    }

    // Each lane started with its own Frequency and Resonance (left set to
    // the last lane's values).
    void StartLanes(SoundingVoiceVector& vector, const LaneParameters (&lanes)[4])
    {
        for (int lane = 0; lane < 4; ++lane) {
            model.GetFrequency().SetValue(IntValue(lanes[lane].frequency), Object::DIRECT);
            if (model.HasResonance())
                model.GetResonance().SetValue(IntValue(lanes[lane].resonance), Object::DIRECT);
            model.StartVoiceLanes(vector, subRate, *block, FilterLanes::MaskFromBits(1u << lane));
        }
    }

    Model model;
    FilterSubRateStorage subRate{};
    FilterBaseAudioRateParams* block = nullptr;

private:
    alignas(64) unsigned char mBlockStorage[1024];
};

// Renders `input` through a fresh `Dsp` started from `block` with no new
// sub-rate values, so every lane keeps its start coefficients.
template <class Dsp>
std::vector<Float4> RenderAtStartValues(const FilterBaseAudioRateParams& block, const std::vector<Float4>& input)
{
    FilterDspHarness<Dsp> harness;
    harness.Start(block);
    std::vector<Float4> output(input.size() / kFrames * kFrames);
    Float4 frames[kFrames * 2];
    for (std::size_t start = 0; start + kFrames <= input.size(); start += kFrames) {
        for (int f = 0; f < kFrames; ++f) {
            frames[2 * f] = input[start + f];
            frames[2 * f + 1] = Float4(0.0f);
        }
        harness.RenderBlock(block, frames, false, FilterLanes::AllLanes(), false);
        for (int f = 0; f < kFrames; ++f)
            output[start + f] = frames[2 * f];
    }
    return output;
}

// The four sub-rate operations (and the block's construction) allocate
// nothing.
inline void ExpectSubRateAllocatesNothing(FilterBase& model, SoundingVoiceVector& vector)
{
    FilterSubRateStorage subRate{};
    alignas(64) unsigned char storage[1024];
    AllocationCount count;
    FilterBaseAudioRateParams* block = model.InitializeAudioRateParams(storage);
    model.UpdateSubRateLanes(vector, subRate, *block, true);
    model.UpdateSubRateLanes(vector, subRate, *block, false);
    model.StartVoiceLanes(vector, subRate, *block, FilterLanes::MaskFromBits(1u));
    model.StartVoiceLanesWithoutCommon(vector, subRate, *block, FilterLanes::MaskFromBits(2u));
    EXPECT_EQ(count.Stop(), 0u);
}

// A model under a program whose context holds one LFO-like source with a
// paired value `second`, selected by the model's "Frequency LFO
// Modulation" at intensity 12 semitones. `rampHold` reads the block's
// ramp-hold lanes after one sub-rate block.
template <class Model, class RampHold>
std::uint32_t RampHoldLanesWithPairedModulation(float second, RampHold&& rampHold)
{
    constexpr int kSlot = ModulationSourceId::kFirstProgramModulator;
    Testing::ContextOwner program{"Program"};
    Testing::TestContext context{nullptr, "Modulation Source Program", "Modulation Target Program", &program};
    Testing::FixedSource lfo{0.0f, second, true};
    context.sources[kSlot] = &lfo;
    program.context = &context;
    Model model(&context);
    program.AddChildObject(&model);
    model.GetLfoModulation().GetSource().SetValue(IntValue(kSlot), Object::DIRECT);
    model.GetLfoModulation().GetIntensity().SetValue(IntValue(1200), Object::DIRECT);
    SoundingVoiceVector vector;
    FilterSubRateStorage subRate{};
    alignas(64) unsigned char storage[1024];
    FilterBaseAudioRateParams* block = model.InitializeAudioRateParams(storage);
    model.UpdateSubRateLanes(vector, subRate, *block, true);
    const std::uint32_t bits = FilterLanes::MaskBits(rampHold(*block));
    program.RemoveChildObjects(program.GetChildIndex(&model), 1, false);
    return bits;
}

// A context installed for the test's lifetime (objects need one).
class ModelTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

} // namespace Quorvane::FilterTest
