/*
 * Runs a timing lane one block at a time and checks when its steps change, how loud the incoming
 * and outgoing steps are, and what the lane asks of its host. A test builds the steps, sets the
 * clock if ticks matter, calls Start and then counts passes; Pass advances the clock before it
 * runs the lane. The recording host notes the pass number of step changes and gate ends, while the
 * remaining values are read from the per-voice timing state. Time mode measures steps in blocks,
 * Tempo mode in ticks, where the clock's advance decides how many passes a step takes.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport/AllocationCounter.h"
#include "TimingLaneTestSupport.h"

namespace Quorvane {
namespace {

using Testing::SetParameter;

// The second base gives the test bodies direct access to lane, host, state and the clock. Tests
// that loop over a table make a new TimingLaneFixture for each entry instead, so that the pass
// number, the recorded changes and the voice state start afresh.
class TimingLaneTest : public testing::Test, public Testing::TimingLaneFixture {
protected:
    // Time mode: every step `blocks` long, crossfades of `crossfade` blocks.
    void BuildTime(int count, int blocks, int crossfade = 0)
    {
        // A crossfade of 0 switches the crossfade type off; it does not leave the type on with a
        // length of zero.
        Build(count, TimingLane::kTimeMode, crossfade > 0 ? TimingLane::kXFadeTime : TimingLane::kXFadeOff);
        for (int i = 0; i < count; ++i) {
            SetParameter(Step(i).GetDurationTime(), blocks);
            SetParameter(Step(i).GetCrossfadeTime(), crossfade);
        }
    }
    // Tempo mode: every step of note `note` (9 = "1/8", 12 ticks).
    void BuildTempo(int count, int note = 9)
    {
        // Build is called without a crossfade type and so switches crossfades off. A tempo test
        // that wants them sets kXFadeTempo after this call, and the steps then use their default
        // crossfade note, "1/16".
        Build(count, TimingLane::kTempoMode);
        for (int i = 0; i < count; ++i)
            SetParameter(Step(i).GetDurationNote(), note);
    }
};

TEST_F(TimingLaneTest, CrossfadesAreCentredOnTheBoundaries)
{
    // 100-block steps with 20-block crossfades: the first step gives up half
    // of the crossfade into the second, every later step half of the one
    // before it and half of the one after it.
    BuildTime(4, 100, 20);
    Start();
    // 100 − 20 ÷ 2 = 90 blocks up to the first change. The boundaries after it lie a full 100
    // blocks apart, which gives 190, 290 and 390 below.
    EXPECT_DOUBLE_EQ(Timing().stepRemaining, 90.0);
    // Nothing sounds before the first step, so it starts at full level and does not fade in.
    EXPECT_FLOAT_EQ(Timing().incomingLevel, 1.0f);
    Passes(400);
    ASSERT_GE(host.changes.size(), 4u);
    EXPECT_EQ(host.changes[0], 90);
    EXPECT_EQ(host.changes[1], 190);
    EXPECT_EQ(host.changes[2], 290);
    EXPECT_EQ(host.changes[3], 390);
}

TEST_F(TimingLaneTest, TheCrossfadeIsLimitedByTheShorterStep)
{
    // Steps of 20 blocks allow at most 2 × 20 − 12 = 28 blocks of crossfade.
    BuildTime(2, 20, 100);
    Start();
    // Prepared: min(100, 20 + 20) = 40; the first step loses half of it.
    EXPECT_EQ(Timing().preparedCrossfadeLength, 40);
    Passes(1);
    // The number of passes is left open because only the length matters here; the loop ends when
    // the lane reports a change. The 40 blocks prepared at the start have been cut to 28 by then.
    while (host.changes.empty())
        Pass();
    EXPECT_EQ(Timing().crossfadeLength, 28);
}

TEST_F(TimingLaneTest, CrossfadeLevelsFollowTheirCurvesAndEndExactly)
{
    // Shapes in percent, from −100 to 100 in these cases; 0 gives a straight line.
    struct Case {
        int fadeOut;
        int fadeIn;
    };
    for (const Case& c : {Case{0, 0}, Case{50, -50}, Case{-100, 100}}) {
        SCOPED_TRACE(c.fadeOut);
        Testing::TimingLaneFixture f;
        f.Build(2, TimingLane::kTimeMode, TimingLane::kXFadeTime);
        for (int i = 0; i < 2; ++i) {
            SetParameter(f.Step(i).GetDurationTime(), 100);
            SetParameter(f.Step(i).GetCrossfadeTime(), 20);
            SetParameter(f.Step(i).GetFadeOutShape(), c.fadeOut);
            SetParameter(f.Step(i).GetFadeInShape(), c.fadeIn);
        }
        f.Start();
        while (f.host.changes.empty())
            f.Pass();
        // At the change the outgoing step is still whole.
        EXPECT_FLOAT_EQ(f.Timing().outgoingLevel, 1.0f);
        // The pass that changes the step only sets up the fade: the levels are still 1 and 0 with
        // 20 blocks to go, and the first movement comes with the next pass.
        EXPECT_FLOAT_EQ(f.Timing().incomingLevel, 0.0f);
        const float fo = c.fadeOut * 0.01f;
        const float fi = c.fadeIn * 0.01f;
        // x is the share of the crossfade still to come. Halfway, at 10 of 20 blocks, shapes 50
        // and −50 give ((0.5 − 1) × 0.5 + 1) × 0.5 = 0.375 going out and (1 + 0.25) × 0.5 = 0.625
        // coming in; shapes −100 and 100 give 0.75 and 0.25.
        for (int left = 19; left >= 2; --left) {
            f.Pass();
            const float x = left / 20.0f;
            EXPECT_NEAR(f.Timing().outgoingLevel, ((x - 1.0f) * fo + 1.0f) * x, 1e-6f) << left;
            EXPECT_NEAR(f.Timing().incomingLevel, (1.0f - x * fi) * (1.0f - x), 1e-6f) << left;
        }
        // With one block left the fade finishes at once. The levels are compared exactly, since a
        // curve value of nearly 0 or 1 would leave a trace of the old step sounding.
        f.Pass();
        EXPECT_EQ(f.Timing().outgoingLevel, 0.0f);
        EXPECT_EQ(f.Timing().incomingLevel, 1.0f);
        EXPECT_FALSE(f.Timing().crossfadeActive);
    }
}

TEST_F(TimingLaneTest, ATempoCrossfadeFollowsATempoChange)
{
    // Quarter steps, "1/16" crossfades: 6 ticks at 0.5 ticks a block are 12
    // blocks, the first step 24 - 3 ticks long.
    BuildTempo(2, 12);
    // Both the type and the clock must be set before Start, which turns the 6 ticks into blocks
    // with the clock's current advance.
    SetParameter(lane.GetXFadeType(), TimingLane::kXFadeTempo);
    SetClock(0.0, 0.5);
    Start();
    EXPECT_EQ(Timing().preparedCrossfadeLength, 12);
    EXPECT_DOUBLE_EQ(Timing().stepRemaining, 21.0);
    // 21 ticks at half a tick a block take 42 passes and leave the clock at tick 21.
    Passes(42);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0], 42);
    EXPECT_FLOAT_EQ(Timing().crossfadeLeft, 12.0f);
    // Twice the tempo: what is left takes half the blocks.
    SetClock(21.0, 1.0);
    Pass();
    // The 12 blocks left were worth 6 ticks; at 1 tick a block that is 6 blocks, and the pass just
    // made used one of them. The clock was set to the position it had already reached, so only the
    // tempo changes and not the place in the step.
    EXPECT_FLOAT_EQ(Timing().crossfadeLeft, 5.0f);
    EXPECT_DOUBLE_EQ(Timing().crossfadeTicksPerBlock, 1.0);
}

TEST_F(TimingLaneTest, AClockThatJumpsBackPullsTheStepStartWithIt)
{
    BuildTempo(2);
    SetClock(100.0, 1.0);
    Start();
    EXPECT_DOUBLE_EQ(Timing().lastClockPosition, 100.0);
    SetClock(10.0, 1.0);
    Pass();
    // The pass first advances the clock from 10 to 11 and the lane then takes over that position,
    // although it lies far behind the 100 it started from.
    EXPECT_DOUBLE_EQ(Timing().lastClockPosition, 11.0);
}

TEST_F(TimingLaneTest, GateLengthsOfTheGateLane)
{
    struct Case {
        int percent;
        int gateEndPass;  // -1: no gate end within the step
    };
    // In steps of 100 blocks the percentage is also the pass in which the gate should end. Even 0
    // % takes one pass, and 100 % reports no gate end, so the step runs into the next one at full
    // level.
    for (const Case& c : {Case{0, 1}, Case{50, 50}, Case{99, 99}, Case{100, -1}}) {
        SCOPED_TRACE(c.percent);
        Testing::TimingLaneFixture f;
        f.Build(2, TimingLane::kTimeMode);
        for (int i = 0; i < 2; ++i)
            SetParameter(f.Step(i).GetDurationTime(), 100);
        f.host.gatePercent = c.percent;
        f.Start();
        f.Passes(99);
        if (c.gateEndPass < 0) {
            EXPECT_TRUE(f.host.gateEnds.empty());
            EXPECT_FLOAT_EQ(f.Timing().incomingLevel, 1.0f);
        } else {
            ASSERT_EQ(f.host.gateEnds.size(), 1u);
            EXPECT_EQ(f.host.gateEnds[0], c.gateEndPass);
            EXPECT_EQ(f.Timing().gateProgress, 1.0f);
        }
        // Whatever the gate length, the step itself still lasts its full 100 blocks.
        f.Pass();
        ASSERT_EQ(f.host.changes.size(), 1u);
        EXPECT_EQ(f.host.changes[0], 100);
    }
}

TEST_F(TimingLaneTest, GateAt99ReleasesFromThePassAfterItsEnd)
{
    // No reduction in the pass in which the gate ended: 0.67, then
    // 0.67 × 0.33, then 0.
    BuildTime(2, 1000);
    host.gatePercent = 99;
    Start();
    // 99 % of 1000 blocks is 990, so after 989 passes the level must still be untouched.
    Passes(989);
    EXPECT_FLOAT_EQ(Timing().incomingLevel, 1.0f);
    Pass();
    ASSERT_EQ(host.gateEnds.size(), 1u);
    EXPECT_FLOAT_EQ(Timing().incomingLevel, 0.67f);
    EXPECT_FLOAT_EQ(Timing().gateReleaseFactor, 0.67f);
    Pass();
    // The release takes three passes in place of a hard cut: 0.67, then about 0.22, then exactly
    // 0.
    EXPECT_FLOAT_EQ(Timing().incomingLevel, 0.67f * 0.33f);
    Pass();
    EXPECT_EQ(Timing().incomingLevel, 0.0f);
    EXPECT_EQ(Timing().gateReleaseFactor, 0.0f);
}

TEST_F(TimingLaneTest, RestStepsAreSilent)
{
    BuildTime(3, 10);
    SetParameter(Step(1).GetStepType(), TimingStep::kRest);
    Start();
    EXPECT_FALSE(lane.IsRestStep(nullptr, 0, state));
    EXPECT_EQ(Pass(), TimingStep::kNote);
    // Together with the pass above this makes ten, the length of step 0, so the Rest step is now
    // current. The pass that follows is the first to answer kRest and to silence the level.
    Passes(9);
    ASSERT_EQ(Sounding(), 1);
    EXPECT_TRUE(lane.IsRestStep(nullptr, 0, state));
    EXPECT_TRUE(lane.IsCurrentStepRest(nullptr, 0, state));
    EXPECT_EQ(Pass(), TimingStep::kRest);
    EXPECT_EQ(Timing().incomingLevel, 0.0f);
    Passes(9);
    ASSERT_EQ(Sounding(), 2);
    Pass();
    EXPECT_EQ(Timing().incomingLevel, 1.0f);
}

TEST_F(TimingLaneTest, SwingMovesTicksFromTheOffBeats)
{
    // "1/8" steps with 100 % swing on "1/8": every step ending on an odd
    // eighth gains 100 × 12 ÷ 300 = 4 ticks, the next loses them.
    BuildTempo(4);
    SetParameter(lane.GetSwing(), 100);
    SetClock(0.0, 1.0);
    Start();
    // At 1 tick a block, pass numbers equal ticks. The steps last 12 + 4 = 16 and 12 − 4 = 8 ticks
    // in turn, so each pair still ends on its quarter: 24, 48, 72, 96.
    Passes(96);
    const std::vector<int> expected = {16, 24, 40, 48, 64, 72, 88, 96};
    ASSERT_GE(host.changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(host.changes[i], expected[i]) << i;
}

TEST_F(TimingLaneTest, SwingTestsTheEndAsTheNearestWholeTick)
{
    // A clock of 0.7 ticks a block overshoots every boundary by a fraction;
    // the ends still count as the eighths they are: 16, 24, 40, 48 ticks.
    BuildTempo(4);
    SetParameter(lane.GetSwing(), 100);
    SetClock(0.0, 0.7);
    Start();
    Passes(70);
    // Each end is rounded up to a whole pass: 16 ÷ 0.7 = 22.9 gives 23, 24 ÷ 0.7 = 34.3 gives 35,
    // 40 ÷ 0.7 = 57.1 gives 58 and 48 ÷ 0.7 = 68.6 gives 69. A test on the raw position would miss
    // the odd eighths and the swing with them.
    const std::vector<int> expected = {23, 35, 58, 69};
    ASSERT_GE(host.changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(host.changes[i], expected[i]) << i;
}

TEST_F(TimingLaneTest, SwingNeverLeavesAStepBelowOneTick)
{
    BuildTempo(2, 1);  // "1/32 triplet": 2 ticks
    SetParameter(lane.GetSwingResolution(), 0);  // "1/32 triplet": 2 ticks
    SetParameter(lane.GetSwing(), -300);
    SetClock(0.0, 1.0);
    Start();
    // -300 % of 2 ticks would leave 0; the step keeps 1 tick.
    EXPECT_DOUBLE_EQ(Timing().stepRemaining, 1.0);
    // Swing asked for 2 ticks but the step could give up only 1, and the carry equals that one
    // tick.
    EXPECT_FLOAT_EQ(Timing().swingCarry, 1.0f);
}

TEST_F(TimingLaneTest, SpeedAndSpeedRatioScaleTheSteps)
{
    struct Case {
        int mode;
        int speed;       // hundredths (Time mode)
        int speedRatio;  // list index (Tempo mode)
        int firstChange;
    };
    // Time mode divides by the speed: 100 blocks at 200 hundredths last 50. In Tempo mode the list
    // index selects the ratio for a 12-tick step: index 5 leaves it at 12, index 8 halves it to 6,
    // index 0 stretches it to 48 and index 3 to 18.
    const Case cases[] = {
        {TimingLane::kTimeMode, 100, 5, 100}, {TimingLane::kTimeMode, 200, 5, 50},
        {TimingLane::kTimeMode, 50, 5, 200},  {TimingLane::kTempoMode, 100, 5, 12},
        {TimingLane::kTempoMode, 100, 8, 6},  {TimingLane::kTempoMode, 100, 0, 48},
        {TimingLane::kTempoMode, 100, 3, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.speed << " " << c.speedRatio);
        Testing::TimingLaneFixture f;
        f.Build(2, c.mode);
        // Both durations are set whatever the mode, so the result also shows that the lane reads
        // the one belonging to its mode.
        for (int i = 0; i < 2; ++i) {
            SetParameter(f.Step(i).GetDurationTime(), 100);
            SetParameter(f.Step(i).GetDurationNote(), 9);
        }
        SetParameter(f.lane.GetSpeed(), c.speed);
        SetParameter(f.lane.GetSpeedRatio(), c.speedRatio);
        f.SetClock(0.0, 1.0);
        f.Start();
        f.Passes(250);
        ASSERT_FALSE(f.host.changes.empty());
        EXPECT_EQ(f.host.changes[0], c.firstChange);
    }
}

TEST_F(TimingLaneTest, AnEditedDurationRestartsTheStep)
{
    BuildTime(2, 100);
    Start();
    Passes(30);
    SetParameter(Step(0).GetDurationTime(), 40);
    Passes(100);
    ASSERT_FALSE(host.changes.empty());
    // Pass 31 restarts the step at 40 blocks: it ends at pass 70.
    EXPECT_EQ(host.changes[0], 70);
}

TEST_F(TimingLaneTest, AStoppedClockHoldsEverything)
{
    BuildTempo(2);
    SetParameter(lane.GetXFadeType(), TimingLane::kXFadeTempo);
    host.gatePercent = 50;
    // Started with the clock standing still: nothing is divided.
    SetClock(0.0, 0.0);
    Start();
    EXPECT_TRUE(std::isfinite(Timing().stepRemaining));
    // A full 12 ticks: no half crossfade is taken off, because turning its ticks into blocks would
    // mean dividing by an advance of 0.
    EXPECT_DOUBLE_EQ(Timing().stepRemaining, 12.0);
    Passes(50);
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(Timing().gateProgress, 0.0f);

    // Running for a while, then stopping: the gate progress holds.
    SetClock(0.0, 1.0);
    Passes(3);
    const float progress = Timing().gateProgress;
    // The gate is 50 % of 12 ticks, so 3 ticks are half of its 6.
    EXPECT_NEAR(progress, 0.5f, 1e-6f);
    SetClock(3.0, 0.0);
    Passes(20);
    EXPECT_EQ(Timing().gateProgress, progress);
    EXPECT_TRUE(std::isfinite(Timing().crossfadeLeft));
    EXPECT_TRUE(host.changes.empty());
}

TEST_F(TimingLaneTest, DeletingTheCurrentStepGoesOnFromTheLastStep)
{
    BuildTime(4, 10);
    Start();
    Passes(30);
    ASSERT_EQ(Sounding(), 3);
    // Removes step 3 while it sounds. The sequence's end and loop end were set to index 3 as well,
    // so they now point past the last step.
    lane.GetSteps().DeleteChildObject(3, 1, Object::DIRECT);
    const std::size_t before = host.changes.size();
    // The lane moves to step 2, the new last step, and tells the host of it as an ordinary step
    // change.
    Pass();
    EXPECT_EQ(Sounding(), 2);
    EXPECT_EQ(host.changes.size(), before + 1);
    // The shortened sequence runs on: its loop comes back to step 0.
    Passes(10);
    EXPECT_EQ(Sounding(), 0);
}

TEST_F(TimingLaneTest, AStepThatLosesItsDrawLengthensTheOneBefore)
{
    BuildTime(3, 100);
    // A probability of 0 can never win the draw, which makes the outcome certain whatever the
    // random seed.
    SetParameter(Step(1).GetProbability(), 0);
    Start();
    Passes(200);
    ASSERT_FALSE(host.changes.empty());
    // Step 0 also fills the 100 blocks of the skipped step, and the host hears of one change,
    // straight to step 2.
    EXPECT_EQ(host.changes[0], 200);
    EXPECT_EQ(Sounding(), 2);
}

TEST_F(TimingLaneTest, AGateStepHoldsTheSequence)
{
    BuildTime(3, 10);
    SetParameter(Step(1).GetStepType(), TimingStep::kGate);
    Start();
    // Ten times the step's own length: the countdown alone does not end a Gate step while the host
    // holds it.
    Passes(100);
    EXPECT_EQ(Sounding(), 1);
    EXPECT_TRUE(lane.IsHeldAtGateStep(nullptr, 0, state));
    host.holdsGateSteps = false;
    // Once the host lets go, the lane leaves the step within two passes.
    Passes(2);
    EXPECT_EQ(Sounding(), 2);
}

TEST_F(TimingLaneTest, TheMasterCountdownResynchronises)
{
    struct Case {
        int mode;
        int resyncPass;
    };
    for (const Case& c : {Case{TimingLane::kTimeMode, 150}, Case{TimingLane::kTempoMode, 96}}) {
        SCOPED_TRACE(c.mode);
        Testing::TimingLaneFixture f;
        RhythmicStepGeneratorMasterControl master;
        SetParameter(master.GetDurationTime(), 150);  // Time mode: 150 blocks
        SetParameter(master.GetDurationNote(), 9);     // Tempo mode: 8 × 12 ticks
        f.host.master = &master;
        f.host.usesMaster = true;
        f.Build(2, c.mode);
        f.SetClock(0.0, 1.0);
        f.Start();
        // The length is fixed at Start in the unit of the mode: 150 blocks, or 96 ticks, which are
        // 96 passes at 1 tick a block.
        EXPECT_DOUBLE_EQ(f.Timing().masterLength, c.mode == TimingLane::kTimeMode ? 150.0 : 96.0);
        f.Passes(c.resyncPass - 1);
        EXPECT_EQ(f.host.resyncs, 0);
        f.Pass();
        EXPECT_EQ(f.host.resyncs, 1);
    }
}

// In Time mode a resynchronisation does not end the pass: the step it makes
// current (here the Rest step 0, from the Note step 2) is the one whose type
// the pass answers and whose rest silences the incoming level.
TEST_F(TimingLaneTest, AStepMadeCurrentByTheResyncIsTheOneThePassAnswers)
{
    RhythmicStepGeneratorMasterControl master;
    SetParameter(master.GetDurationTime(), 25);  // 25 blocks
    host.master = &master;
    host.usesMaster = true;
    host.onResync = [this](RhythmicStepGeneratorSubRateParams& resynced) {
        // Stands in for the generator, whose resynchronisation moves the lane from inside the
        // pass. By default the host only counts the call.
        lane.GoToStep(0, nullptr, 0, resynced, false);
    };
    BuildTime(3, 10);
    SetParameter(Step(0).GetStepType(), TimingStep::kRest);
    Start();
    // Steps 0 and 1 have ended at passes 10 and 20, so pass 25 falls in the middle of step 2 and
    // the change to step 0 can come only from the countdown.
    Passes(24);
    ASSERT_EQ(host.resyncs, 0);
    ASSERT_EQ(Sounding(), 2);
    EXPECT_EQ(Pass(), TimingStep::kRest);
    EXPECT_EQ(host.resyncs, 1);
    EXPECT_EQ(Sounding(), 0);
    EXPECT_EQ(Timing().incomingLevel, 0.0f);
}

TEST_F(TimingLaneTest, ARestartKeepsWhatTheCountdownOverran)
{
    RhythmicStepGeneratorMasterControl master;
    SetParameter(master.GetDurationNote(), 9);  // 8 × 12 ticks
    host.master = &master;
    host.usesMaster = true;
    BuildTempo(2);
    // 0.75 is exact in binary, so 128 passes add up to 96 ticks without a rounding error and the
    // sums below can be compared exactly.
    SetClock(0.0, 0.75);
    Start();
    Passes(128);  // 96 ticks exactly
    ASSERT_EQ(host.resyncs, 1);
    Passes(1);  // overruns by one block
    // The generator restarts every record, then the lane.
    for (SequenceRecord& record : state.records)
        record.started = 0;
    Start(true);
    // The pass after the resync ran 0.75 ticks into the next round. Starting from a full 96 would
    // shift the later resyncs by that amount, so the restart begins with 95.25.
    EXPECT_DOUBLE_EQ(Timing().masterCountdown, 96.0 - 0.75);
    EXPECT_DOUBLE_EQ(Timing().masterLength, 96.0 - 0.75);
}

TEST_F(TimingLaneTest, AFollowingNoteAlignsToItsMaster)
{
    struct Case {
        double ticksAfterBoundary;
        double startDelay;
        double stepRemaining;
    };
    // 3 ticks after an eighth: pulled 3 ticks earlier; 8 after: waits 4.
    for (const Case& c : {Case{3.0, 0.0, 9.0}, Case{8.0, 4.0, 16.0}}) {
        SCOPED_TRACE(c.ticksAfterBoundary);
        Testing::TimingLaneFixture f;
        RhythmicStepGeneratorSubRateParams master{&f.pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
        // Boundaries are counted from the master's start: at tick 51 the distance is 27, which is
        // 3 past the second eighth; at tick 56 it is 32, which is 8 past it.
        master.timing.clockStartTick = 24;
        master.timing.masterCountdown = 50.0;
        f.host.syncMaster = &master;
        f.Build(2, TimingLane::kTempoMode);
        f.SetClock(48.0 + c.ticksAfterBoundary, 1.0);
        f.Start();
        EXPECT_DOUBLE_EQ(f.Timing().startDelay, c.startDelay);
        // The early case shortens the step to 12 − 3 = 9 ticks. The late one adds its wait, 4 + 12
        // = 16, so the step ends on a boundary either way.
        EXPECT_DOUBLE_EQ(f.Timing().stepRemaining, c.stepRemaining);
        EXPECT_DOUBLE_EQ(f.Timing().masterCountdown, 50.0);
        // −1 is the host's initial value and shows that it was not told of a delay.
        EXPECT_DOUBLE_EQ(f.host.startDelay, c.startDelay > 0.0 ? c.startDelay : -1.0);
        // Restarted by the generator, the note does not align.
        Testing::TimingLaneFixture g;
        g.host.syncMaster = &master;
        g.Build(2, TimingLane::kTempoMode);
        g.SetClock(48.0 + c.ticksAfterBoundary, 1.0);
        g.Start(true);
        EXPECT_DOUBLE_EQ(g.Timing().stepRemaining, 12.0);
    }
}

TEST_F(TimingLaneTest, AStartDelaySilencesUntilItEnds)
{
    RhythmicStepGeneratorSubRateParams master{&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
    host.syncMaster = &master;
    BuildTempo(2);
    SetClock(8.0, 1.0);
    Start();
    ASSERT_DOUBLE_EQ(Timing().startDelay, 4.0);
    // The delay of 4 ticks lasts 4 passes at this clock; the level stays at 0 for three of them
    // and is full in the fourth.
    Passes(3);
    EXPECT_EQ(Timing().incomingLevel, 0.0f);
    Pass();
    EXPECT_EQ(Timing().incomingLevel, 1.0f);
}

TEST_F(TimingLaneTest, ThePassAllocatesNothing)
{
    BuildTempo(8);
    SetParameter(lane.GetXFadeType(), TimingLane::kXFadeTempo);
    SetParameter(lane.GetSwing(), 50);
    host.gatePercent = 60;
    SetClock(0.0, 0.25);
    Start();
    // Start and the first pass stay outside the count, which covers only the running lane. The
    // host's lists have their room reserved and stop recording when full, so they add no
    // allocations.
    Pass();
    Testing::AllocationCountingScope counting;
    Passes(2000);
    EXPECT_EQ(counting.GetCount(), 0u);
    // Shows that the lane was really working: 2000 passes are 500 ticks, enough for about 40 steps
    // with swing, gate and crossfade switched on.
    EXPECT_GT(host.changes.size(), 10u);
}

TEST(TimingLaneParametersTest, EnablementFollowsTheMode)
{
    Context context;
    // The context has to be installed before the lane is built and stay installed for as long as
    // the lane lives.
    Context::ScopedInstall install{&context};
    TimingLane lane;
    lane.GetStepList()->CreateChildObjectsDirectly(0, 1);
    TimingStep& step = *lane.GetSteps().GetStepAt(0);
    EXPECT_TRUE(lane.GetSwing().IsEnabled());
    EXPECT_FALSE(lane.GetSpeed().IsEnabled());
    EXPECT_TRUE(step.GetDurationNote().IsEnabled());
    EXPECT_FALSE(step.GetDurationTime().IsEnabled());
    // Enabled although the step's time duration is not, so the crossfade time does not depend on
    // the lane's mode in the way the durations do.
    EXPECT_TRUE(step.GetCrossfadeTime().IsEnabled());
    SetParameter(lane.GetMode(), TimingLane::kTimeMode);
    SetParameter(lane.GetXFadeType(), TimingLane::kXFadeOff);
    EXPECT_FALSE(lane.GetSwing().IsEnabled());
    EXPECT_FALSE(lane.GetSwingResolution().IsEnabled());
    EXPECT_FALSE(lane.GetSpeedRatio().IsEnabled());
    EXPECT_TRUE(lane.GetSpeed().IsEnabled());
    EXPECT_FALSE(step.GetDurationNote().IsEnabled());
    EXPECT_TRUE(step.GetDurationTime().IsEnabled());
    EXPECT_FALSE(step.GetCrossfadeTime().IsEnabled());
    EXPECT_FALSE(step.GetFadeInShape().IsEnabled());
    // The space at the end is part of the name.
    EXPECT_EQ(lane.GetLaneName(), "Timing Lane ");
}

} // namespace
} // namespace Quorvane
