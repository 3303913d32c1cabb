#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLanePass.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../Modulator/StepSequencer/SequencerModulatorTestSupport.h"
#include "GeneratorStateSupport.h"
#include "Engine/Context/Context.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace RhythmicStepGeneratorLanePassTests {

using Params = RhythmicStepGeneratorSubRateParams;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

void Set(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// A run of lane passes against ProcessLane state by state: three states of
// one envelope (lanes 0, 1, 2), one set run each block through ProcessLane,
// the other through one lane pass made for the block, as the performance's
// note envelopes are. All the states read one channel data object whose
// controllers change from state to state (the pool's note data lies at one
// place, each note's in turn), and a restart of one state falls between the
// passes of the others while the run's pass exists. Step positions are
// modulated (a source the run's cache keeps for a pass, and one it reads
// anew every time); note-offs, edits between blocks and trigger sources that
// cross their thresholds fall in between.
class RhythmicStepGeneratorLanePassTest : public testing::Test {
protected:
    static constexpr int kTriggerSourceId = ModulationSourceId::kFirstProgramModulator;
    static constexpr int kStates = 3;

    RhythmicStepGeneratorLanePassTest()
    {
        InstallModulationFactory();
        modulation.sources[kTriggerSourceId] = &triggerSource;
    }

    Modulation* Modulate(IntParameter& parameter, int sourceId, int intensity)
    {
        parameter.CreateChildObject(-1, 1, Object::DIRECT);
        auto* added = dynamic_cast<Modulation*>(parameter.GetChildObject(parameter.GetNumChildren() - 1));
        if (added != nullptr) {
            added->GetSource().SetValue(Int(sourceId), Object::DIRECT);
            added->GetIntensity().SetValue(Int(intensity), Object::DIRECT);
        }
        return added;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes lanes;
    Testing::FixedSource triggerSource{0.0f};
    Testing::TestContext modulation{nullptr, "Sources", "Targets", nullptr};
    ChannelValues channel;
    ClassicVectorEG envelope{&modulation};
};

TEST_F(RhythmicStepGeneratorLanePassTest, RunOfPassesIsProcessLaneStateByState)
{
    const struct {
        int loopType;
        int repeatCount;
        bool tempo;
        int crossfadeType;
        int triggerSource;    // with "Trigger At Note-On" off (0: left on)
        int threshold;        // percent
        bool modulated;       // step positions modulated
        int restartAt;        // the block state 1 restarts (-1: none)
        int editAt;           // a step's point and duration change (-1: none)
    } cases[] = {
        {ClassicVectorEG::kLoop0To3Forward, 127, false, TimingLane::kXFadeTime, 0, 50, false, -1, -1},
        {ClassicVectorEG::kLoop1To3Forward, 3, false, TimingLane::kXFadeTime, 0, 0, true, 200, 150},
        {ClassicVectorEG::kLoop0To3ForwardBackward, 127, true, TimingLane::kXFadeTempo, 0, 50, true, 90, -1},
        {ClassicVectorEG::kLoop2To3Forward, 127, false, TimingLane::kXFadeOff, kTriggerSourceId, 50, true, 300,
         400},
        {ClassicVectorEG::kLoop0To3Forward, 1, false, TimingLane::kXFadeTime,
         ModulationSourceId::kFirstUnipolarController, -40, true, -1, 250},
    };
    auto& timing = static_cast<TimingLane&>(envelope.GetTimingLane());
    auto& vector = static_cast<VectorEGLane&>(*envelope.GetVectorLane());
    for (int step = 0; step < ClassicVectorEG::kPointCount; ++step) {
        Set(vector.GetSteps().GetStepAt(step)->GetXPosition(), 40 * step - 90);
        Set(vector.GetSteps().GetStepAt(step)->GetYPosition(), 100 - 45 * step);
        Set(timing.GetSteps().GetStepAt(step)->GetDurationTime(), 30 + 17 * step);
    }
    Modulation* kept = nullptr;
    Modulation* everyRead = nullptr;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        Set(envelope.GetLoopType(), c.loopType);
        Set(envelope.GetLoopRepeatCount(), c.repeatCount);
        Set(envelope.GetTimeTempoMode(), c.tempo ? 1 : 0);
        Set(timing.GetXFadeType(), c.crossfadeType);
        envelope.GetTrigger().GetAtNoteOn().SetValue(Int(c.triggerSource == 0 ? 1 : 0), Object::DIRECT);
        envelope.GetTrigger().GetSource().SetValue(Int(c.triggerSource), Object::DIRECT);
        Set(envelope.GetTrigger().GetThresholdParameter(), c.threshold);
        if (c.modulated && kept == nullptr) {
            kept = Modulate(vector.GetSteps().GetStepAt(1)->GetXPosition(),
                            ModulationSourceId::kFirstUnipolarController, 60);
            everyRead = Modulate(vector.GetSteps().GetStepAt(2)->GetYPosition(), kTriggerSourceId, -80);
            ASSERT_NE(kept, nullptr);
            ASSERT_NE(everyRead, nullptr);
        }
        if (kept != nullptr) {
            Set(kept->GetIntensity(), c.modulated ? 60 : 0);
            Set(everyRead->GetIntensity(), c.modulated ? -80 : 0);
        }
        channel.SetController(16, 64);
        channel.SetController(17, 64);
        triggerSource.value = 0.0f;

        ModulatorParamsStorage storage[2][kStates];
        Params* general[kStates];
        Params* run[kStates];
        for (int s = 0; s < kStates; ++s) {
            general[s] = static_cast<Params*>(envelope.CreateSubRateParams(&storage[0][s]));
            run[s] = static_cast<Params*>(envelope.CreateSubRateParams(&storage[1][s]));
            std::memcpy(run[s]->seeds, general[s]->seeds, sizeof(general[s]->seeds));
            run[s]->commonRandom = general[s]->commonRandom;
            envelope.RestartLane(channel, *general[s], s);
            envelope.RestartLane(channel, *run[s], s);
            Testing::ExpectSameGeneratorState(*general[s], *run[s], -1);
        }
        // What the states' shared data holds for state `s` in block `block`:
        // the modulating controller moves every block, the joystick now and
        // then.
        const auto dataFor = [&](int s, int block) {
            channel.SetController(1, (block * 3 + s * 41) % 128);
            channel.SetController(16, ((block / 97) * 7 + s * 13) % 128);
            channel.SetController(17, ((block / 89) * 11 + s * 29) % 128);
        };
        for (int block = 0; block < 900; ++block) {
            if (block == c.editAt) {
                Set(vector.GetSteps().GetStepAt(1)->GetXPosition(), 127);
                Set(timing.GetSteps().GetStepAt(1)->GetDurationTime(), 11);
            }
            if (block % 150 == 75)
                triggerSource.value = triggerSource.value > 0.5f ? -0.6f : 1.0f;
            const int releasing = block == 500 ? 0 : block == 650 ? 2 : -1;
            if (releasing >= 0) {
                envelope.ReleaseVoiceLane(&channel, *general[releasing], releasing);
                envelope.ReleaseVoiceLane(&channel, *run[releasing], releasing);
            }
            for (int s = 0; s < kStates; ++s) {
                dataFor(s, block);
                if (s == 1 && block == c.restartAt)
                    envelope.RestartLane(channel, *general[s], s);
                else
                    envelope.ProcessLane(channel, *general[s], s);
            }
            {
                RhythmicStepGeneratorLanePass pass(envelope);
                for (int s = 0; s < kStates; ++s) {
                    dataFor(s, block);
                    if (s == 1 && block == c.restartAt)
                        envelope.RestartLane(channel, *run[s], s);
                    else
                        pass.ProcessLane(channel, *run[s], s);
                }
            }
            for (int s = 0; s < kStates; ++s)
                Testing::ExpectSameGeneratorState(*general[s], *run[s], block * kStates + s);
        }
        if (c.editAt >= 0) {
            Set(vector.GetSteps().GetStepAt(1)->GetXPosition(), -50);
            Set(timing.GetSteps().GetStepAt(1)->GetDurationTime(), 47);
        }
        for (int s = 0; s < kStates; ++s) {
            general[s]->ResetSequenceRecords();
            run[s]->ResetSequenceRecords();
        }
    }
}

} // namespace RhythmicStepGeneratorLanePassTests
} // namespace Quorvane
