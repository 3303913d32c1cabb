#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../Modulator/StepSequencer/SequencerModulatorTestSupport.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VectorEGLane.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace {

using Params = RhythmicStepGeneratorSubRateParams;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

void Set(IntParameter& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// Everything a pass may write, field by field (no padding compared).
void ExpectSameState(const Params& a, const Params& b, int block)
{
    for (int n = 0; n < Params::kOutputCount; ++n) {
        ASSERT_EQ(std::memcmp(a.outputs[n].value, b.outputs[n].value, sizeof(a.outputs[n].value)), 0)
            << "output " << n << " block " << block;
        ASSERT_EQ(std::memcmp(a.outputs[n].companion, b.outputs[n].companion, sizeof(a.outputs[n].companion)), 0)
            << "companion " << n << " block " << block;
    }
    ASSERT_EQ(std::memcmp(a.seeds, b.seeds, sizeof(a.seeds)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.trigger.fired, b.trigger.fired, sizeof(a.trigger.fired)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.trigger.previousValue, b.trigger.previousValue, sizeof(a.trigger.previousValue)), 0)
        << "block " << block;
    ASSERT_EQ(std::memcmp(a.trigger.previousGate, b.trigger.previousGate, sizeof(a.trigger.previousGate)), 0)
        << "block " << block;
    ASSERT_EQ(std::memcmp(a.running, b.running, sizeof(a.running)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.startPending, b.startPending, sizeof(a.startPending)), 0) << "block " << block;
    ASSERT_EQ(std::memcmp(a.vectorStart, b.vectorStart, sizeof(a.vectorStart)), 0) << "block " << block;
    ASSERT_EQ(a.started, b.started) << "block " << block;
    ASSERT_EQ(a.laneValues.restStep, b.laneValues.restStep) << "block " << block;
    ASSERT_EQ(a.currentState == &a, b.currentState == &b) << "block " << block;
    for (int r = 0; r < Params::kRecordCount; ++r) {
        const SequenceRecord& x = a.records[r];
        const SequenceRecord& y = b.records[r];
        ASSERT_TRUE(x.step == y.step && x.loopsLeft == y.loopsLeft && x.started == y.started &&
                    x.backward == y.backward && x.running == y.running && x.inLoop == y.inLoop &&
                    x.spare[0] == y.spare[0] && x.spare[1] == y.spare[1] && x.spareFlag == y.spareFlag)
            << "record " << r << " block " << block;
    }
    const TimingLaneState& x = a.timing;
    const TimingLaneState& y = b.timing;
    const double doubles[][2] = {{x.stepRemaining, y.stepRemaining},   {x.stepDuration, y.stepDuration},
                                 {x.startDelay, y.startDelay},         {x.masterCountdown, y.masterCountdown},
                                 {x.masterLength, y.masterLength},     {x.lastClockPosition, y.lastClockPosition},
                                 {x.crossfadeTicksPerBlock, y.crossfadeTicksPerBlock}};
    for (const auto& pair : doubles)
        ASSERT_EQ(std::memcmp(&pair[0], &pair[1], sizeof(double)), 0) << "timing block " << block;
    const float floats[][2] = {{x.gateLength, y.gateLength},           {x.gateProgress, y.gateProgress},
                               {x.stepProgress, y.stepProgress},       {x.gateReleaseFactor, y.gateReleaseFactor},
                               {x.gateRemaining, y.gateRemaining},     {x.crossfadeLeft, y.crossfadeLeft},
                               {x.outgoingLevel, y.outgoingLevel},     {x.incomingLevel, y.incomingLevel},
                               {x.fadeOutCurve, y.fadeOutCurve},       {x.fadeInCurve, y.fadeInCurve},
                               {x.swingCarry, y.swingCarry},           {x.swingOffset, y.swingOffset}};
    for (const auto& pair : floats)
        ASSERT_EQ(std::memcmp(&pair[0], &pair[1], sizeof(float)), 0) << "timing block " << block;
    ASSERT_TRUE(x.durationKey == y.durationKey && x.multiplierKey == y.multiplierKey &&
                x.crossfadeActive == y.crossfadeActive && x.crossfadeLength == y.crossfadeLength &&
                x.preparedCrossfadeLength == y.preparedCrossfadeLength && x.soundingStep == y.soundingStep &&
                x.stepCounter == y.stepCounter && x.resetDone == y.resetDone)
        << "timing block " << block;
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
            const int type = step == c.gateStep ? TimingStep::kGate
                             : step == c.restStep ? TimingStep::kRest
                                                  : TimingStep::kNote;
            Set(timing.GetSteps().GetStepAt(step)->GetStepType(), type);
        }
        Set(timing.GetSteps().GetStepAt(2)->GetProbability(), c.probability);
        vector.GetSequenceControl().GetRandomization().SetValue(Int(c.randomized ? 1 : 0), Object::DIRECT);
        envelope.GetTrigger().GetAtNoteOn().SetValue(Int(c.triggerSource == 0 ? 1 : 0), Object::DIRECT);
        envelope.GetTrigger().GetSource().SetValue(Int(c.triggerSource), Object::DIRECT);
        channel.SetController(16, 64);
        channel.SetController(17, 64);

        ModulatorParamsStorage generalStorage;
        ModulatorParamsStorage laneStorage;
        Params& general = static_cast<Params&>(*envelope.CreateSubRateParams(&generalStorage));
        Params& oneLane = static_cast<Params&>(*envelope.CreateSubRateParams(&laneStorage));
        std::memcpy(oneLane.seeds, general.seeds, sizeof(general.seeds));
        oneLane.commonRandom = general.commonRandom;
        envelope.RestartLane(channel, general, c.lane);
        envelope.RestartLane(channel, oneLane, c.lane);
        ExpectSameState(general, oneLane, -1);
        for (int block = 0; block < 1200; ++block) {
            if (block == c.releaseAt) {
                envelope.ReleaseVoiceLane(&channel, general, c.lane);
                envelope.ReleaseVoiceLane(&channel, oneLane, c.lane);
            }
            if (block == c.editAt) {
                Set(vector.GetSteps().GetStepAt(1)->GetXPosition(), 127);
                Set(timing.GetSteps().GetStepAt(1)->GetDurationTime(), 11);
            }
            if (block % 97 == 0)
                channel.SetController(block % 2 == 0 ? 16 : 17, (block * 7) % 128);
            if (block % 150 == 75)
                triggerSource.value = triggerSource.value > 0.5f ? 0.0f : 1.0f;
            envelope.ProcessSubRate(channel, general, LaneMaskOfLane(c.lane));
            envelope.ProcessLane(channel, oneLane, c.lane);
            ExpectSameState(general, oneLane, block);
        }
        if (c.editAt >= 0) {
            Set(vector.GetSteps().GetStepAt(1)->GetXPosition(), -50);
            Set(timing.GetSteps().GetStepAt(1)->GetDurationTime(), 47);
        }
        general.ResetSequenceRecords();
        oneLane.ResetSequenceRecords();
    }
}

} // namespace
} // namespace Quorvane
