/*
 * Runs two states of one vector envelope side by side for 1200 blocks in each of ten setups and
 * requires them to be equal after every block, one stepped by ProcessSubRate with a one-lane mask
 * and the other by ProcessLane. The envelope, channel and trigger source are shared, so an edit or
 * a controller change reaches both states at once, while the note-off is given to each state. Both
 * must start from the same random values and be restarted on the same lane, or they could part for
 * reasons unrelated to the passes.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../Modulator/StepSequencer/SequencerModulatorTestSupport.h"
#include "GeneratorStateSupport.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace RhythmicStepGeneratorProcessLaneTests {

using Params = RhythmicStepGeneratorSubRateParams;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

void Set(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// The one-lane pass against the general pass over a mask of that lane alone:
// two states of one envelope, started alike, each block one of them through
// ProcessLane and the other through ProcessSubRate, with the note-off, the
// joystick, edits of the running envelope and a trigger source that crosses
// its threshold (restarting the lane) falling in between.
class RhythmicStepGeneratorProcessLaneTest : public testing::Test {
protected:
    static constexpr int kTriggerSourceId = ModulationSourceId::kFirstProgramModulator;

    RhythmicStepGeneratorProcessLaneTest() { modulation.sources[kTriggerSourceId] = &triggerSource; }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes lanes;
    // Declared before the modulation context and the envelope: the constructor stores this
    // source's address in the context, and the envelope is given the context's address, so each
    // outlives what points to it.
    Testing::FixedSource triggerSource{0.0f};
    Testing::TestContext modulation{nullptr, "Sources", "Targets", nullptr};
    ChannelValues channel;
    ClassicVectorEG envelope{&modulation};
};

TEST_F(RhythmicStepGeneratorProcessLaneTest, OneLaneIsTheGeneralPassOverThatLane)
{
    const struct {
        int lane;
        int loopType;
        int repeatCount;
        bool tempo;
        int crossfadeType;
        int gateStep;         // a timing step made a Gate step (-1: none)
        int restStep;         // a timing step made a Rest step (-1: none)
        int probability;      // of timing step 2
        bool randomized;      // the vector lane's sequence
        int triggerSource;    // with "Trigger At Note-On" off (0: left on)
        int releaseAt;        // the block of the note-off (-1: none)
        int editAt;           // a step's point and duration change (-1: none)
    } cases[] = {
        {0, ClassicVectorEG::kLoop0To3Forward, 0, false, TimingLane::kXFadeTime, -1, -1, 100, false, 0, 300, -1},
        {1, ClassicVectorEG::kLoop1To3Forward, 127, false, TimingLane::kXFadeOff, -1, -1, 100, false, 0, 700, 150},
        {2, ClassicVectorEG::kLoop2To3Forward, 3, false, TimingLane::kXFadeTime, 1, -1, 100, false, 0, 500, -1},
        {3, ClassicVectorEG::kLoop0To3ForwardBackward, 127, false, TimingLane::kXFadeTime, -1, 2, 60, false, 0, 900, 400},
        {0, ClassicVectorEG::kLoop1To3ForwardBackward, 2, true, TimingLane::kXFadeTempo, -1, -1, 30, true, 0, 600, -1},
        {1, ClassicVectorEG::kLoop0To3Forward, 127, true, TimingLane::kXFadeOff, 3, 1, 100, true, 0, -1, 200},
        {2, ClassicVectorEG::kLoop0To3Forward, 1, false, TimingLane::kXFadeTime, -1, -1, 100, false,
         ModulationSourceId::kFirstUnipolarController, 400, -1},
        {3, ClassicVectorEG::kLoop1To3Forward, 127, false, TimingLane::kXFadeTime, -1, -1, 80, false,
         kTriggerSourceId, 800, 300},
        {1, ClassicVectorEG::kLoop0To3ForwardBackward, 127, true, TimingLane::kXFadeTime, -1, -1, 100, false,
         kTriggerSourceId, -1, -1},
        {0, ClassicVectorEG::kLoop0To3Forward, 0, false, TimingLane::kXFadeTime, -1, -1, 100, false, 0, 0, -1},
    };
    auto& timing = static_cast<TimingLane&>(envelope.GetTimingLane());
    auto& vector = static_cast<VectorEGLane&>(*envelope.GetVectorLane());
    // Distinct points and durations, so that a mixed-up step shows: step 0 is at (-90, 100) for
    // 30, step 1 at (-50, 55) for 47. They are set once for all cases, which is why a case that
    // edits step 1 has to put it back.
    for (int step = 0; step < ClassicVectorEG::kPointCount; ++step) {
        Set(vector.GetSteps().GetStepAt(step)->GetXPosition(), 40 * step - 90);
        Set(vector.GetSteps().GetStepAt(step)->GetYPosition(), 100 - 45 * step);
        Set(timing.GetSteps().GetStepAt(step)->GetDurationTime(), 30 + 17 * step);
    }
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        Set(envelope.GetLoopType(), c.loopType);
        Set(envelope.GetLoopRepeatCount(), c.repeatCount);
        Set(envelope.GetTimeTempoMode(), c.tempo ? 1 : 0);
        Set(timing.GetXFadeType(), c.crossfadeType);
        for (int step = 0; step < ClassicVectorEG::kPointCount; ++step) {
            // A table entry of -1 matches no step. Every step's type is written in each case,
            // which also clears the Gate and Rest steps of the case before.
            const int type = step == c.gateStep ? TimingStep::kGate
                             : step == c.restStep ? TimingStep::kRest
                                                  : TimingStep::kNote;
            Set(timing.GetSteps().GetStepAt(step)->GetStepType(), type);
        }
        Set(timing.GetSteps().GetStepAt(2)->GetProbability(), c.probability);
        vector.GetSequenceControl().GetRandomization().SetValue(Int(c.randomized ? 1 : 0), Object::DIRECT);
        envelope.GetTrigger().GetAtNoteOn().SetValue(Int(c.triggerSource == 0 ? 1 : 0), Object::DIRECT);
        envelope.GetTrigger().GetSource().SetValue(Int(c.triggerSource), Object::DIRECT);
        // The channel is shared by all cases, so both controllers go back to the middle, 64,
        // before the states start.
        channel.SetController(16, 64);
        channel.SetController(17, 64);

        ModulatorParamsStorage generalStorage;
        ModulatorParamsStorage laneStorage;
        Params& general = static_cast<Params&>(*envelope.CreateSubRateParams(&generalStorage));
        Params& oneLane = static_cast<Params&>(*envelope.CreateSubRateParams(&laneStorage));
        // Step probabilities under 100 and the randomized sequence can depend on random values, so
        // the second state takes the first one's seeds and common random before either is
        // restarted.
        std::memcpy(oneLane.seeds, general.seeds, sizeof(general.seeds));
        oneLane.commonRandom = general.commonRandom;
        envelope.RestartLane(channel, general, c.lane);
        envelope.RestartLane(channel, oneLane, c.lane);
        // Compared before the first block as well, so a difference left by the restart is told
        // apart, by the -1, from one made by the passes.
        Testing::ExpectSameGeneratorState(general, oneLane, -1);
        for (int block = 0; block < 1200; ++block) {
            // Events come before both passes, so a note-off at block 0 is in place before anything
            // is processed. Each state is released on its own, while the edit below is made once
            // to the shared envelope.
            if (block == c.releaseAt) {
                envelope.ReleaseVoiceLane(&channel, general, c.lane);
                envelope.ReleaseVoiceLane(&channel, oneLane, c.lane);
            }
            if (block == c.editAt) {
                Set(vector.GetSteps().GetStepAt(1)->GetXPosition(), 127);
                Set(timing.GetSteps().GetStepAt(1)->GetDurationTime(), 11);
            }
            // The multiples of 97 are even and odd in turn, so the two controllers alternate:
            // block 97 sets 17 to 679 % 128 = 39, and block 194 sets 16 to 1358 % 128 = 78.
            if (block % 97 == 0)
                channel.SetController(block % 2 == 0 ? 16 : 17, (block * 7) % 128);
            // The source flips at blocks 75, 225 and so on up to 1125, rising to 1 every 300
            // blocks. That is eight flips, so each case ends with the 0 it began with.
            if (block % 150 == 75)
                triggerSource.value = triggerSource.value > 0.5f ? 0.0f : 1.0f;
            envelope.ProcessSubRate(channel, general, LaneMaskOfLane(c.lane));
            envelope.ProcessLane(channel, oneLane, c.lane);
            Testing::ExpectSameGeneratorState(general, oneLane, block);
        }
        // Back to the setup loop's values for step 1: 40 * 1 - 90 = -50 and 30 + 17 * 1 = 47.
        if (c.editAt >= 0) {
            Set(vector.GetSteps().GetStepAt(1)->GetXPosition(), -50);
            Set(timing.GetSteps().GetStepAt(1)->GetDurationTime(), 47);
        }
        general.ResetSequenceRecords();
        oneLane.ResetSequenceRecords();
    }
}

} // namespace RhythmicStepGeneratorProcessLaneTests
} // namespace Quorvane
