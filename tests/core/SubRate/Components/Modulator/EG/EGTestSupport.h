#pragma once

// Drives one envelope's params block on channel data (lane 0, as a common
// slot does) or on a voice vector of a small voice pool, one block per
// step, advancing the engine's block count after each.

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/EG/EGBase.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane::Testing {

class EGTestBase : public testing::Test {
protected:
    EGSubRateParams& Build(EGBase& eg) { return *static_cast<EGSubRateParams*>(eg.CreateSubRateParams(&storage)); }

    // One step of lane `lane` on `data`; returns the lane's output.
    float Step(EGBase& eg, EGSubRateParams& params, const ModulationSourceData& data, int lane = 0)
    {
        eg.ProcessSubRate(data, params, LaneMaskOfLane(lane));
        mContext.GetSubrateBlockCount().Advance();
        return params.outputs[0].value[lane];
    }
    float Step(EGBase& eg, EGSubRateParams& params) { return Step(eg, params, channel, 0); }
    // `count` steps; the output after the last.
    float Steps(EGBase& eg, EGSubRateParams& params, int count)
    {
        float value = params.outputs[0].value[0];
        for (int i = 0; i < count; ++i)
            value = Step(eg, params);
        return value;
    }
    static void Set(Object& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }
    // Selects the settable source 0 as the trigger source.
    void UseSourceTrigger(EGBase& eg) { Set(eg.GetTrigger().GetSource(), 447); }
    SettableSource& TriggerSource() { return sources.sources[0]; }
    std::uint32_t Now() const { return mContext.GetBlockCount(); }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SettableContext sources;
    ChannelValues channel;
    ProgramMacroModifiers macros;
    ModulatorParamsStorage storage;
};

// Voices in vectors of a fake patch.
class EGVoiceTestBase : public EGTestBase {
protected:
    // Voices fill the vectors of one list in order.
    EGVoiceTestBase() { fixture.patch.singleList = true; }

    Voice* StartVoice(int note)
    {
        VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, note, 100));
        Voice* voice = fixture.pool.AllocateVoice(state, nullptr, nullptr);
        EXPECT_NE(voice, nullptr);
        if (voice != nullptr) {
            EXPECT_TRUE(voice->Start(1));
        }
        return voice;
    }
    float VoiceStep(EGBase& eg, EGSubRateParams& params, Voice& voice)
    {
        return Step(eg, params, *voice.GetVector(), voice.GetVectorLane());
    }

    VoiceFixture fixture{8};
};

} // namespace Quorvane::Testing
