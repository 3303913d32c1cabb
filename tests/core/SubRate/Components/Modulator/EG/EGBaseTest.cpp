/*
 * Checks a multi-stage envelope that keeps its state per lane, four lanes to a parameter block p,
 * and advances once per sub-rate block. A test sets times and levels, gets p from Build, starts a
 * lane with RestartLane or BeginRelease, then steps it and reads stage, output, phase and step
 * counts straight from p. Step and Steps drive one lane, while tests that mix lanes call
 * ProcessSubRate with a lane mask and advance the block count themselves. The first part uses
 * channel data, where the trigger source falling back releases a lane; the voice part uses played
 * notes, where the key and ReleaseLane do that.
 */
#include "SubRate/Components/Modulator/EG/EGBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

#include "SubRate/Components/Modulator/EG/AdsrEG.h"
#include "SubRate/Components/Modulator/EG/EGCurveTable.h"
#include "SubRate/Components/Modulator/EG/GeneralEG.h"
#include "Parameter/ParameterModulation.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/Modulator/EG/EGTestSupport.h"

namespace Quorvane {
namespace EGBaseTests {

using Testing::AllocationCountingScope;
using Testing::EGTestBase;
using Testing::EGVoiceTestBase;

// GetTime, GetCurve and GetLevel take these group indices, while p.stage and GetStageTime work
// with the stage constants such as kAttack; keep the two apart.
constexpr int A = EGBase::kAttackGroup;
constexpr int D = EGBase::kDecayGroup;
constexpr int S = EGBase::kSlopeGroup;
constexpr int R = EGBase::kReleaseGroup;

// Holds the envelope for the channel tests. The second constructor argument is the step interval
// in blocks, 1 here; a test that needs another interval or envelope type builds its own.
class EGBaseTest : public EGTestBase {
protected:
    // A common-slot envelope: no at-note-on switch.
    GeneralEG eg{&sources, 1, false};
};

// The stage times (steps) and levels (percent) of a general envelope, from
// the Start Level through Attack, Decay (Break Level), Slope (Sustain
// Level) and Release.
struct Shape {
    // Percent, so -20 becomes an output of -0.2.
    int start;
    // One second is 750 steps at a step interval of 1.
    int times[4];
    int levels[4];
};

// A modulation that contributes fixed lane values.
class FixedModulation : public ParameterModulation {
public:
    FixedModulation() : ParameterModulation("") {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    // Ignores the parameter and the source data, so the sum a lane reads depends on contribution
    // alone, which a test may rewrite between blocks.
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return contribution; }
    // One value per lane, in the lane order of Float4.
    Float4 contribution;
};

// Sets the curve of each group to 0, so that expected outputs can be computed from that one curve,
// and leaves the trigger alone. A test that needs another curve or trigger changes it after this
// call.
void Apply(GeneralEG& eg, const Shape& shape)
{
    eg.GetStartLevelParameter().SetValue(Testing::Int(shape.start), Object::DIRECT);
    for (int g = 0; g < 4; ++g) {
        eg.GetTime(g).SetValue(Testing::Int(shape.times[g]), Object::DIRECT);
        eg.GetCurve(g).SetValue(Testing::Int(0), Object::DIRECT);
        eg.GetLevel(g).SetValue(Testing::Int(shape.levels[g]), Object::DIRECT);
    }
}

// With no Attack time the lane starts at 1 and falls along curve 6. The first of 750 steps takes
// off (1 - 2^(-6/750)) / (1 - 1/64), about 0.0056, so the output lies between 0.99 and 1.
TEST_F(EGBaseTest, TheDefaultGeneralEnvelopeJumpsUpAndFallsForOneSecond)
{
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    // Attack has no time: the lane starts in Decay at the Attack Level.
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
    EXPECT_EQ(p.outputs[0].value[0], 1.0f);
    EXPECT_EQ(p.segmentLength[0], 750);
    EXPECT_EQ(p.curve[0], 6);
    const float early = Step(eg, p);
    EXPECT_LT(early, 1.0f);
    EXPECT_GT(early, 0.99f);
    // One step has run already, so this makes 749; the 750th must land exactly on the Decay target
    // 0 and enter Slope in the same step.
    Steps(eg, p, 748);
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
    EXPECT_EQ(Step(eg, p), 0.0f);
    EXPECT_EQ(p.stage[0], EGBase::kSlope);
    Steps(eg, p, 750);
    EXPECT_EQ(p.stage[0], EGBase::kSustain);
    EXPECT_EQ(Step(eg, p), 0.0f);
}

// Where a lane starts, and the jumps of zero-time stages.
struct SkipCase {
    const char* label;
    Shape shape;
    // Stage and output right after the start.
    int startStage;
    // The level the skipped stages lead to, or the Start Level where Attack has a time.
    float startOutput;
    // Per step after the start: stage after the step, output and companion.
    std::vector<std::tuple<int, float, float>> steps;
};

class EGSkipTest : public EGBaseTest, public testing::WithParamInterface<SkipCase> {};

// Goes through the expected steps one by one. The companion carries the jump of a zero-time stage,
// new output minus old, and is 0 in a block without a jump.
TEST_P(EGSkipTest, ZeroTimeStagesAreSkippedOrJump)
{
    const SkipCase& c = GetParam();
    Apply(eg, c.shape);
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    EXPECT_EQ(p.stage[0], c.startStage);
    EXPECT_FLOAT_EQ(p.outputs[0].value[0], c.startOutput);
    // Stages skipped at the start leave no jump behind, even where the output begins at 0.7 and
    // not at the Start Level 0.
    EXPECT_EQ(p.outputs[0].companion[0], 0.0f);
    int n = 0;
    for (const auto& [stage, output, companion] : c.steps) {
        ++n;
        Step(eg, p);
        EXPECT_EQ(p.stage[0], stage) << "step " << n;
        EXPECT_NEAR(p.outputs[0].value[0], output, 1e-6f) << "step " << n;
        EXPECT_NEAR(p.outputs[0].companion[0], companion, 1e-6f) << "step " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EGSkipTest,
    testing::Values(
        SkipCase{"AllThreeZeroStartsInSustain", {0, {0, 0, 0, 10}, {100, 70, 30, 0}}, EGBase::kSustain, 0.3f,
                 {{EGBase::kSustain, 0.3f, 0.0f}}},
        SkipCase{"ZeroAttackAndDecayStartAtTheBreakLevel", {0, {0, 0, 2, 10}, {100, 70, 30, 0}}, EGBase::kSlope, 0.7f,
                 {{EGBase::kSlope, 0.7f - 0.4f * EGCurveTable::kPoints[0][512], 0.0f},
                  {EGBase::kSustain, 0.3f, 0.0f}}},
        // A zero-time Decay completes in one step; its block carries the jump.
        SkipCase{"ZeroDecayJumps", {0, {1, 0, 1, 10}, {100, 40, 20, 0}}, EGBase::kAttack, 0.0f,
                 {{EGBase::kDecay, 1.0f, 0.0f}, {EGBase::kSlope, 0.4f, -0.6f}, {EGBase::kSustain, 0.2f, 0.0f},
                  {EGBase::kSustain, 0.2f, 0.0f}}},
        // Jumps are clamped to 1 either way.
        SkipCase{"ALargeJumpIsClamped", {-100, {1, 0, 0, 10}, {-100, 100, -50, 0}}, EGBase::kAttack, -1.0f,
                 {{EGBase::kDecay, -1.0f, 0.0f}, {EGBase::kSlope, 1.0f, 1.0f}, {EGBase::kSustain, -0.5f, -1.0f},
                  {EGBase::kSustain, -0.5f, 0.0f}}}),
    [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.label); });

// Release on channel data comes from the trigger source crossing back.
struct ReleaseCase {
    const char* label;
    // Steps run before the release.
    int stepsBefore;
    // Asserted before the release, so a wrong step count fails there and not in the checks on
    // Release.
    int stageAtRelease;
};

class EGReleaseTest : public EGBaseTest, public testing::WithParamInterface<ReleaseCase> {};

// Releases from four stages with the same Release of 8 steps to -0.5, to show that the segment
// starts at whatever the output was and not at the level of the stage.
TEST_P(EGReleaseTest, ReleaseStartsFromTheCurrentOutput)
{
    const ReleaseCase& c = GetParam();
    Apply(eg, {0, {10, 10, 10, 8}, {100, 60, 40, -50}});
    UseSourceTrigger(eg);
    // The source must already be beyond the threshold when the lane starts, otherwise the drop to
    // 0 below would not be a crossing.
    TriggerSource().Set(1.0f);
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    Steps(eg, p, c.stepsBefore);
    ASSERT_EQ(p.stage[0], c.stageAtRelease);
    const float before = p.outputs[0].value[0];

    TriggerSource().Set(0.0f);
    Step(eg, p);
    EXPECT_EQ(p.stage[0], EGBase::kRelease);
    // The release step itself does not progress.
    EXPECT_EQ(p.outputs[0].value[0], before);
    EXPECT_EQ(p.startLevel[0], before);
    EXPECT_FLOAT_EQ(p.targetLevel[0], -0.5f);
    EXPECT_EQ(p.segmentLength[0], 8);
    // The crossing step does not count, so seven steps leave the lane one short of its 8 and the
    // next one finishes it.
    Steps(eg, p, 7);
    EXPECT_EQ(p.stage[0], EGBase::kRelease);
    Step(eg, p);
    EXPECT_EQ(p.stage[0], EGBase::kFinished);
    EXPECT_FALSE(p.IsRunning(0));
    // The Release Level is held while Finished.
    EXPECT_FLOAT_EQ(p.outputs[0].value[0], -0.5f);
}

// Three stages of 10 steps put step 4 in Attack, 14 in Decay, 25 in Slope and 40, well past step
// 30, in Sustain.
INSTANTIATE_TEST_SUITE_P(Stages, EGReleaseTest,
                         testing::Values(ReleaseCase{"FromAttack", 4, EGBase::kAttack},
                                         ReleaseCase{"FromDecay", 14, EGBase::kDecay},
                                         ReleaseCase{"FromSlope", 25, EGBase::kSlope},
                                         ReleaseCase{"FromSustain", 40, EGBase::kSustain}),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.label); });

// BeginRelease takes an Idle lane straight into Release from its output 0, so the change is -0.5 -
// 0 = -0.5. A second call must leave the segment alone; restarting it would put stepsDone back to
// 0 and lengthen the release.
TEST_F(EGBaseTest, ALaneThatNeverStartedStillEntersRelease)
{
    Apply(eg, {0, {10, 10, 10, 8}, {100, 60, 40, -50}});
    EGSubRateParams& p = Build(eg);
    ASSERT_EQ(p.stage[0], EGBase::kIdle);
    eg.BeginRelease(channel, p, 0);
    EXPECT_EQ(p.stage[0], EGBase::kRelease);
    EXPECT_EQ(p.startLevel[0], 0.0f);
    EXPECT_FLOAT_EQ(p.levelChange[0], -0.5f);
    // Released again, or in a later stage: nothing changes.
    p.stepsDone[0] = 3;
    eg.BeginRelease(channel, p, 0);
    EXPECT_EQ(p.stepsDone[0], 3);
}

// Follows such a lane to its end: the output may stand still but must not rise on its way from 0
// to -0.5, and after the two extra steps the Release Level is still held.
TEST_F(EGBaseTest, ALaneReleasedBeforeItStartedRunsItsReleaseAndFinishes)
{
    Apply(eg, {0, {10, 10, 10, 8}, {100, 60, 40, -50}});
    EGSubRateParams& p = Build(eg);
    ASSERT_EQ(p.stage[0], EGBase::kIdle);
    eg.BeginRelease(channel, p, 0);
    float previous = p.outputs[0].value[0];
    for (int block = 0; block < 8; ++block) {
        Step(eg, p);
        EXPECT_LE(p.outputs[0].value[0], previous) << "block " << block;
        previous = p.outputs[0].value[0];
    }
    Steps(eg, p, 2);
    EXPECT_EQ(p.stage[0], EGBase::kFinished);
    EXPECT_FLOAT_EQ(p.outputs[0].value[0], -0.5f);
}

// The finish stamp is the block in which Release ended plus the step interval, b + 1 here, and the
// lane counts as finished once the block count is past the stamp. The stage alone is therefore not
// enough to treat a lane as done.
TEST_F(EGBaseTest, AFinishedLaneCountsFromTheSecondBlockAfterItsRelease)
{
    Apply(eg, {0, {0, 0, 0, 3}, {100, 100, 100, 0}});
    UseSourceTrigger(eg);
    TriggerSource().Set(1.0f);
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    TriggerSource().Set(0.0f);
    Step(eg, p);  // release
    Steps(eg, p, 2);
    const std::uint32_t b = Now();
    // Called directly so that the block count stays at b while the stamp is checked; the test
    // advances it by hand below.
    eg.ProcessSubRate(channel, p, LaneMaskOfLane(0));  // Release ends in block b
    ASSERT_EQ(p.stage[0], EGBase::kFinished);
    EXPECT_EQ(p.finishStamp[0], b + 1);
    EXPECT_FALSE(eg.IsLaneFinished(p, 0));
    mContext.GetSubrateBlockCount().Advance();
    EXPECT_FALSE(eg.IsLaneFinished(p, 0));
    mContext.GetSubrateBlockCount().Advance();
    EXPECT_TRUE(eg.IsLaneFinished(p, 0));  // b + 2
}

// The four-lane finish test answers IsLaneFinished for every lane of its
// mask: Finished lanes whose stamp the block count has passed (across the
// count's wrap too), nothing for other stages or lanes outside the mask.
TEST_F(EGBaseTest, TheFinishedLanesAreTheLanesIsLaneFinishedNames)
{
    EGSubRateParams& p = Build(eg);
    const std::uint32_t b = Now();
    struct Lane {
        int stage;
        std::uint32_t stamp;
    };
    // Lane 0 is past its stamp at once and lane 1 after one block, while lane 2 is in Release
    // whatever its stamp says. For lane 3 the count minus the stamp is 0x7FFFFFFE at first and
    // reaches 0x80000000 two blocks later, where the top bit of the 32-bit difference flips; both
    // finish tests have to treat that alike.
    const Lane lanes[4] = {
        {EGBase::kFinished, b - 1},
        {EGBase::kFinished, b},
        {EGBase::kRelease, b - 5},
        {EGBase::kFinished, b - 0x80000000u + 2},
    };
    for (int lane = 0; lane < 4; ++lane) {
        p.stage[lane] = lanes[lane].stage;
        p.finishStamp[lane] = lanes[lane].stamp;
    }
    for (int block = 0; block < 4; ++block) {
        // The masks name all four lanes, lanes 0 and 2, lane 1 alone, and no lane, so a finished
        // lane outside the mask must not show up in the result.
        for (const std::uint32_t mask : {0xFu, 0x5u, 0x2u, 0x0u}) {
            std::uint32_t expected = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const bool finished = ((mask >> lane) & 1u) != 0 && eg.IsLaneFinished(p, lane);
                expected |= static_cast<std::uint32_t>(finished) << lane;
            }
            EXPECT_EQ(eg.GetFinishedLanes(p, mask), expected) << "block " << block << " mask " << mask;
        }
        mContext.GetSubrateBlockCount().Advance();
    }
}

// An envelope that ignores starts in Release and Finished, as the voice
// model's amplitude envelope does.
class NoRetriggerInRelease : public GeneralEG {
public:
    using GeneralEG::GeneralEG;
    // False leaves a lane where it is when a start arrives in Release or Finished. The plain
    // GeneralEG lets such starts through, as EGRetriggerTest shows.
    bool CanRetriggerInRelease() const override { return false; }
};

// Drives the source down and up again twice, to raise a start once during Release and once after
// Finished; the lane must keep to its release both times.
TEST_F(EGBaseTest, WithoutRetriggerInReleaseStartsThereAreIgnored)
{
    NoRetriggerInRelease amp(&sources, 1, false);
    Apply(amp, {0, {4, 4, 4, 6}, {100, 60, 40, 0}});
    UseSourceTrigger(amp);
    TriggerSource().Set(1.0f);
    EGSubRateParams& p = Build(amp);
    amp.RestartLane(channel, p, 0);
    Steps(amp, p, 2);
    TriggerSource().Set(0.0f);
    Step(amp, p);
    ASSERT_EQ(p.stage[0], EGBase::kRelease);
    TriggerSource().Set(1.0f);
    Step(amp, p);
    EXPECT_EQ(p.stage[0], EGBase::kRelease);
    Steps(amp, p, 6);
    ASSERT_EQ(p.stage[0], EGBase::kFinished);
    // The source has to be seen low in one block before its rise can count as a new crossing.
    TriggerSource().Set(0.0f);
    Step(amp, p);
    TriggerSource().Set(1.0f);
    Step(amp, p);
    EXPECT_EQ(p.stage[0], EGBase::kFinished);
}

// A new target does not stretch the stage: the segment begins again at the current output and gets
// the steps that were left. Half way through 100 steps of curve 0 the output is about 0.55, so
// with the target moved to 0.5 the change is about -0.05 over 50 steps.
TEST_F(EGBaseTest, ALevelChangeRestartsTheSegmentOverTheRemainingSteps)
{
    Apply(eg, {0, {100, 10, 10, 10}, {100, 100, 100, 0}});
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    const float half = Steps(eg, p, 50);
    // The phase grows by the whole number kPhaseEnd / 100 per step, so the expected value divides
    // first and multiplies after; the other order could give a different phase.
    EXPECT_NEAR(half, EGCurveTable::Evaluate(0, 50u * (EGCurveTable::kPhaseEnd / 100u)), 1e-6f);
    eg.GetLevel(A).SetValue(Testing::Int(50), Object::DIRECT);
    Step(eg, p);
    EXPECT_EQ(p.startLevel[0], half);
    EXPECT_FLOAT_EQ(p.levelChange[0], 0.5f - half);
    EXPECT_EQ(p.segmentLength[0], 50);
    EXPECT_EQ(p.stepsDone[0], 1);
    // One step ran with the new level, so 48 more make 49 of 50; the next reaches 0.5 and ends
    // Attack, at step 100 overall as before the change.
    Steps(eg, p, 48);
    EXPECT_EQ(p.stage[0], EGBase::kAttack);
    EXPECT_FLOAT_EQ(Step(eg, p), 0.5f);
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
}

// The level of every lane is compared with its target at once, as floats
// compare: a zero of either sign is the zero target, a NaN never equals it;
// a lane whose target moved restarts its segment, the others go on.
TEST_F(EGBaseTest, ATargetComparesAsAFloatInEveryLane)
{
    struct Case {
        // Written over the lane's target before the next step; the target the envelope asks for is
        // 0.
        float kept;
        bool restarts;
    };
    // -1e-38 is smaller in size than the smallest normal float, so it restarts its lane only if
    // the comparison does not treat such values as zero.
    const Case cases[] = {
        {0.0f, false},
        {-0.0f, false},
        {std::numeric_limits<float>::quiet_NaN(), true},
        {0.25f, true},
        {-1e-38f, true},
        {std::numeric_limits<float>::infinity(), true},
    };
    Apply(eg, {0, {100, 10, 10, 10}, {0, 0, 0, 0}});
    // Takes four of the six cases at a time, starting at 0, 2 and 4 and wrapping round, so each
    // case runs in two different lanes.
    for (std::size_t first = 0; first + 4 <= std::size(cases) + 2; first += 2) {
        EGSubRateParams& p = Build(eg);
        for (int l = 0; l < 4; ++l)
            eg.RestartLane(channel, p, l);
        for (int i = 0; i < 5; ++i) {
            eg.ProcessSubRate(channel, p, LaneMaskFromBits(0xFu));
            mContext.GetSubrateBlockCount().Advance();
        }
        for (int l = 0; l < 4; ++l) {
            ASSERT_EQ(p.stepsDone[l], 5) << l;
            p.targetLevel[l] = cases[(first + static_cast<std::size_t>(l)) % std::size(cases)].kept;
        }
        eg.ProcessSubRate(channel, p, LaneMaskFromBits(0xFu));
        for (int l = 0; l < 4; ++l) {
            const Case& c = cases[(first + static_cast<std::size_t>(l)) % std::size(cases)];
            SCOPED_TRACE(testing::Message() << c.kept << " in lane " << l);
            // After 5 of 100 steps a restart leaves a segment of 95 with 1 step done by this
            // block; a lane that goes on is at 6 of 100. Either way the target is 0 again.
            EXPECT_EQ(p.stepsDone[l], c.restarts ? 1 : 6);
            EXPECT_EQ(p.segmentLength[l], c.restarts ? 95 : 100);
            EXPECT_EQ(p.targetLevel[l], 0.0f);
        }
    }
}

// Lanes 0 and 2 are two steps into Decay when lane 1 begins Attack. The Decay level then goes from
// 60 to 40 percent, which must move the target of lanes 0 and 2 and leave lane 1 aiming at 1.0.
TEST_F(EGBaseTest, LanesInDifferentStagesAimAtTheirOwnStagesLevels)
{
    Apply(eg, {0, {10, 10, 10, 10}, {100, 60, 30, 0}});
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    eg.RestartLane(channel, p, 2);
    for (int i = 0; i < 12; ++i) {
        // The mask names all four lanes though lanes 1 and 3 are Idle here; stepping must not
        // start them.
        eg.ProcessSubRate(channel, p, LaneMaskFromBits(0xFu));
        mContext.GetSubrateBlockCount().Advance();
    }
    eg.RestartLane(channel, p, 1);
    eg.GetLevel(D).SetValue(Testing::Int(40), Object::DIRECT);
    eg.ProcessSubRate(channel, p, LaneMaskFromBits(0xFu));
    ASSERT_EQ(p.stage[0], EGBase::kDecay);
    ASSERT_EQ(p.stage[1], EGBase::kAttack);
    ASSERT_EQ(p.stage[2], EGBase::kDecay);
    EXPECT_FLOAT_EQ(p.targetLevel[0], 0.4f);
    EXPECT_FLOAT_EQ(p.targetLevel[1], 1.0f);
    EXPECT_FLOAT_EQ(p.targetLevel[2], 0.4f);
    // The lane that never started keeps its level.
    EXPECT_EQ(p.stage[3], EGBase::kIdle);
    EXPECT_EQ(p.targetLevel[3], 0.0f);
}

TEST_F(EGBaseTest, LanesInDifferentStagesTakeTheirOwnStagesTimes)
{
    // Lane 0 in Attack, lane 2 in Decay, lanes 1 and 3 in Release with
    // their own release offsets; then every stage gets a new time.
    Apply(eg, {0, {10, 100, 100, 100}, {100, 0, 0, 0}});
    EGSubRateParams& p = Build(eg);
    // Lane 2 starts first and alone: 10 steps of Attack and 2 more put it in Decay before the
    // others begin.
    eg.RestartLane(channel, p, 2);
    for (int i = 0; i < 12; ++i)
        Step(eg, p, channel, 2);
    for (int l : {0, 1, 3})
        eg.RestartLane(channel, p, l);
    // Set after the restart, because RestartLane clears the offset.
    p.releaseTimeOffset[1] = 0.75f;
    eg.BeginRelease(channel, p, 1);
    eg.BeginRelease(channel, p, 3);
    eg.GetTime(A).SetValue(Testing::Int(200), Object::DIRECT);
    eg.GetTime(D).SetValue(Testing::Int(300), Object::DIRECT);
    eg.GetTime(R).SetValue(Testing::Int(40), Object::DIRECT);
    eg.ProcessSubRate(channel, p, LaneMaskFromBits(0xFu));
    const int stages[4] = {EGBase::kAttack, EGBase::kRelease, EGBase::kDecay, EGBase::kRelease};
    // An offset of 0.75 goes that share of the way from 40 to the limit of 8250 steps on a log
    // scale: 40 * 206.25^0.75, about 2177.
    const int offsetRelease =
        static_cast<int>(std::lround(std::exp(std::log(40.0) + (std::log(8250.0) - std::log(40.0)) * 0.75)));
    const int times[4] = {200, offsetRelease, 300, 40};
    for (int l = 0; l < 4; ++l) {
        ASSERT_EQ(p.stage[l], stages[l]) << l;
        EXPECT_EQ(p.stageTime[l], times[l]) << l;
        EXPECT_EQ(p.segmentLength[l], times[l]) << l;
        // The four-lane step must agree with the one-lane read, release offset included.
        EXPECT_EQ(p.stageTime[l], eg.GetStageTime(stages[l], channel, p, l)) << l;
    }
}

// The per-block step reads the modulated time of every lane of a stage at
// once; each lane's time is the one its own one-lane read gives, over sums
// that lengthen, shorten, leave and clamp the time.
TEST_F(EGBaseTest, LanesOfOneStageTakeTheirOwnModulatedTimes)
{
    Apply(eg, {0, {3000, 100, 100, 100}, {100, 0, 0, 0}});
    // The pointer is kept after the object is hung under the Attack time, so the loop can change
    // its contribution from block to block.
    auto* modulation = new FixedModulation;
    eg.GetTime(A).AddChildObject(modulation);
    EGSubRateParams& p = Build(eg);
    for (int l = 0; l < 4; ++l)
        eg.RestartLane(channel, p, l);
    const EGTimeParameterDescriptor& descriptor = eg.GetTimeDescriptor(A);
    for (const float scale : {0.1f, -0.05f, 0.013f, 0.3f, 1e-7f, -0.2f}) {
        // Lane 1 gets a sum of 0 in each round and must stay at 3000. A negative scale swaps the
        // signs of the other sums; in the last round, at -0.2, lane 0 gets 0.074 and lane 3 gets
        // -0.18, so their final times must differ.
        const float sums[4] = {-0.37f * scale, 0.0f, 0.21f * scale, 0.9f * scale};
        modulation->contribution = Float4::Load(sums);
        eg.ProcessSubRate(channel, p, LaneMaskFromBits(0xFu));
        mContext.GetSubrateBlockCount().Advance();
        for (int l = 0; l < 4; ++l) {
            ASSERT_EQ(p.stage[l], EGBase::kAttack) << scale << " lane " << l;
            EXPECT_EQ(p.stageTime[l], eg.GetStageTime(EGBase::kAttack, channel, p, l)) << scale << " lane " << l;
            // A third way to the same time: the sum goes straight to the descriptor, so an error
            // shared by the two reads above would still show.
            EXPECT_EQ(p.stageTime[l], descriptor.GetScaledModulatedTime(eg.GetTime(A), false, sums[l], 0.0f))
                << scale << " lane " << l;
        }
        EXPECT_EQ(p.stageTime[1], 3000);
    }
    EXPECT_NE(p.stageTime[0], p.stageTime[3]);
}

// Unlike a level change, a new time keeps the segment and its position on the curve. 50 of 100
// steps become 100 of 200, the next step makes 101, and the phase goes on from its old value in
// smaller increments.
TEST_F(EGBaseTest, ATimeChangeKeepsThePhaseAndRescalesTheStepsDone)
{
    Apply(eg, {0, {100, 10, 10, 10}, {100, 100, 100, 0}});
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    Steps(eg, p, 50);
    const std::uint32_t phase = p.phase[0];
    eg.GetTime(A).SetValue(Testing::Int(200), Object::DIRECT);
    Step(eg, p);
    EXPECT_EQ(p.segmentLength[0], 200);
    EXPECT_EQ(p.stepsDone[0], 101);  // half done stays half done
    EXPECT_EQ(p.phase[0], phase + EGCurveTable::kPhaseEnd / 200u);
    // 101 and 98 make 199, so the following step is the 200th and ends Attack.
    Steps(eg, p, 98);
    EXPECT_EQ(p.stage[0], EGBase::kAttack);
    Step(eg, p);
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
}

// A length of 0 gives no ratio by which to rescale the steps done, so the new time has to begin a
// fresh segment: step 1 of 20, one phase increment, and no jump in the companion.
TEST_F(EGBaseTest, AZeroLengthSegmentWhoseTimeChangesStartsWithNoProgress)
{
    // Attack ends at step 1 and enters a zero-time Decay (length 0); its
    // time changes before the next step.
    Apply(eg, {0, {1, 0, 10, 10}, {100, 0, 0, 0}});
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    Step(eg, p);
    ASSERT_EQ(p.stage[0], EGBase::kDecay);
    ASSERT_EQ(p.segmentLength[0], 0);
    eg.GetTime(D).SetValue(Testing::Int(20), Object::DIRECT);
    const float v = Step(eg, p);
    EXPECT_EQ(p.stage[0], EGBase::kDecay);
    EXPECT_EQ(p.segmentLength[0], 20);
    EXPECT_EQ(p.stepsDone[0], 1);
    EXPECT_EQ(p.phase[0], EGCurveTable::kPhaseEnd / 20u);
    EXPECT_EQ(p.outputs[0].companion[0], 0.0f);
    // Decay falls from 1.0 to 0, so the output is 1 less the rise of the curve.
    EXPECT_FLOAT_EQ(v, 1.0f - EGCurveTable::Evaluate(0, EGCurveTable::kPhaseEnd / 20u));
    Steps(eg, p, 19);
    EXPECT_EQ(p.stage[0], EGBase::kSlope);
}

// RestartLane puts the curve of the stage it enters into the lane, here 4 for Attack. Idle belongs
// to none of the four groups and reads as level 0.
TEST_F(EGBaseTest, ModulatedCurvesAreRoundedAndLevelsClamped)
{
    Apply(eg, {0, {10, 10, 10, 10}, {100, 0, 0, 0}});
    eg.GetCurve(A).SetValue(Testing::Int(4), Object::DIRECT);
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    EXPECT_EQ(p.curve[0], 4);
    EXPECT_EQ(eg.GetStageLevel(EGBase::kAttack, channel, 0), 1.0f);
    EXPECT_EQ(eg.GetStageLevel(EGBase::kIdle, channel, 0), 0.0f);
}

// Reads stage times and levels of an envelope that is never stepped. A macro counts once the
// envelope is used as a built-in modulation and the data carries modifiers; the release offset of
// the lane needs neither, since it lives in p.
TEST_F(EGBaseTest, MacroOffsetsApplyOnlyWhileUsedAsABuiltInModulation)
{
    AdsrEG adsr("ADSR", &sources, 1, true, false);
    EGSubRateParams& p = Build(adsr);
    // Attached before the first reads, so the plain values there come from the usage count of 0
    // and not from absent modifiers.
    channel.macroModifiers = &macros;
    macros.SetValue(ProgramMacroModifiers::ATTACK, 0, 1.0f);
    macros.SetValue(ProgramMacroModifiers::DECAY, 0, 0.5f);
    macros.SetValue(ProgramMacroModifiers::SUSTAIN, 0, 0.5f);
    macros.SetValue(ProgramMacroModifiers::RELEASE, 0, -1.0f);
    // Not used as a built-in modulation: the plain values.
    EXPECT_EQ(adsr.GetStageTime(EGBase::kAttack, channel, p, 0), 20);
    EXPECT_EQ(adsr.GetStageTime(EGBase::kRelease, channel, p, 0), 40);
    EXPECT_FLOAT_EQ(adsr.GetStageLevel(EGBase::kSustain, channel, 0), 0.5f);

    adsr.IncrementUsedAsBuiltInModulation();
    EXPECT_TRUE(adsr.UsesMacroModifiers());
    // Times are in steps, 750 per second, so 90 s is 67500. Half way from 20 to 67500 on a log
    // scale is the square root of their product, about 1161.9, which rounds to 1162.
    struct Case {
        int stage;
        int steps;
    };
    // Attack to the 90 s limit, Decay halfway there on the log scale, Release
    // down to 0.
    for (const Case& c : {Case{EGBase::kAttack, 67500}, Case{EGBase::kDecay, 1162}, Case{EGBase::kRelease, 0}})
        EXPECT_EQ(adsr.GetStageTime(c.stage, channel, p, 0), c.steps) << c.stage;
    // The lane's release offset adds to the Release macro, the sum up to
    // the 11 s limit of Release.
    macros.SetValue(ProgramMacroModifiers::RELEASE, 0, 0.5f);
    // 0.5 from the macro and 0.75 from the lane sum to 1.25; limited to 1 this gives the maximum,
    // 11 * 750 = 8250 steps.
    p.releaseTimeOffset[0] = 0.75f;
    EXPECT_EQ(adsr.GetStageTime(EGBase::kRelease, channel, p, 0), 8250);
    // The Sustain macro moves the level towards its bounds.
    EXPECT_FLOAT_EQ(adsr.GetStageLevel(EGBase::kSustain, channel, 0), 0.75f);
    // Decay aims at the Sustain Level, so it moves with the macro as well: 0.5 + 0.5 * (1 - 0.5) =
    // 0.75.
    EXPECT_FLOAT_EQ(adsr.GetStageLevel(EGBase::kDecay, channel, 0), 0.75f);
    // Downwards the distance to the lower bound -1 counts: 0.5 - 0.5 * (0.5 + 1) = -0.25. Attack
    // has its own level and stays at 1.
    macros.SetValue(ProgramMacroModifiers::SUSTAIN, 0, -0.5f);
    EXPECT_FLOAT_EQ(adsr.GetStageLevel(EGBase::kSustain, channel, 0), -0.25f);
    EXPECT_FLOAT_EQ(adsr.GetStageLevel(EGBase::kAttack, channel, 0), 1.0f);

    // Without macro modifiers on the data only the lane's offset counts.
    channel.macroModifiers = nullptr;
    EXPECT_EQ(adsr.GetStageTime(EGBase::kAttack, channel, p, 0), 20);
    EXPECT_EQ(adsr.GetStageTime(EGBase::kRelease, channel, p, 0),
              static_cast<int>(std::lround(std::exp(std::log(40.0) + (std::log(8250.0) - std::log(40.0)) * 0.75))));

    // The counter never goes below 0.
    adsr.DecrementUsedAsBuiltInModulation();
    // This call meets a count of 0. An unsigned count without a floor would wrap, and the
    // increment below would then end at 0 instead of 1.
    adsr.DecrementUsedAsBuiltInModulation();
    EXPECT_EQ(adsr.GetUsedAsBuiltInCount(), 0u);
    adsr.IncrementUsedAsBuiltInModulation();
    EXPECT_EQ(adsr.GetUsedAsBuiltInCount(), 1u);
}

// This thread plays the sub-rate side while another raises the counter. The count must still read
// 0 when the transaction has been queued, and 1 once this thread has run it.
TEST_F(EGBaseTest, TheUsedAsBuiltInCounterChangesOnTheSubRateSide)
{
    SubrateTransactionFifo& fifo = mContext.GetSubrateTransactionFifo();
    fifo.SetBypassed(false);
    std::thread control([&] { eg.IncrementUsedAsBuiltInModulation(); });
    while (fifo.GetQueuedCount() == 0)
        std::this_thread::yield();
    // Queued as a transaction, not a task of the sub-rate task queue.
    EXPECT_EQ(eg.GetUsedAsBuiltInCount(), 0u);
    // Repeats until a run reports at least one transaction. The join comes after that, so the test
    // cannot deadlock should the call wait for its transaction.
    while (fifo.RunQueuedTransactions() == 0) {
    }
    control.join();
    EXPECT_EQ(eg.GetUsedAsBuiltInCount(), 1u);
    fifo.SetBypassed(true);
}

// Counting begins after Build, so setting up the lane state is left out. 30 steps pass the three
// stages of 5 into Sustain, and 10 more take the release crossing and its 5 steps to Finished, so
// the stage changes are covered as well.
TEST_F(EGBaseTest, StartingAndSteppingLanesAllocatesNothing)
{
    Apply(eg, {0, {5, 5, 5, 5}, {100, 50, 20, 0}});
    UseSourceTrigger(eg);
    TriggerSource().Set(1.0f);
    EGSubRateParams& p = Build(eg);
    AllocationCountingScope count;
    eg.RestartLane(channel, p, 0);
    Steps(eg, p, 30);
    TriggerSource().Set(0.0f);
    Steps(eg, p, 10);
    EXPECT_EQ(count.GetCount(), 0u);
    EXPECT_EQ(p.stage[0], EGBase::kFinished);
}

// Copies lane 0 of one block into lane 2 of another, so a mix-up of source and target index would
// show.
TEST_F(EGBaseTest, CopyLaneMovesEveryWordAndNormalisesFlags)
{
    Apply(eg, {0, {10, 10, 10, 10}, {100, 50, 20, 0}});
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(channel, p, 0);
    Steps(eg, p, 3);
    // Neither this 1 nor the 5 below is a full lane mask. The copy must turn a non-zero flag into
    // all ones, the form in which it can select a whole lane in vector code.
    p.zeroTime[0] = 1u;
    p.trigger.fired[0] = 5u;
    p.releaseTimeOffset[0] = 0.25f;
    ModulatorParamsStorage other;
    auto& q = *static_cast<EGSubRateParams*>(eg.CreateSubRateParams(&other));
    q.CopyLane(2, p, 0);
    EXPECT_EQ(q.outputs[0].value[2], p.outputs[0].value[0]);
    EXPECT_EQ(q.stage[2], EGBase::kAttack);
    EXPECT_EQ(q.stepsDone[2], 3);
    EXPECT_EQ(q.phase[2], p.phase[0]);
    EXPECT_EQ(q.releaseTimeOffset[2], 0.25f);
    EXPECT_EQ(q.zeroTime[2], 0xFFFFFFFFu);
    EXPECT_EQ(q.trigger.fired[2], 0xFFFFFFFFu);
    // A restart clears the lane, release offset included.
    eg.RestartLane(channel, q, 2);
    EXPECT_EQ(q.releaseTimeOffset[2], 0.0f);
    EXPECT_EQ(q.stepsDone[2], 0);
}

// At half the step rate one second is 375 steps, 0.05 s is 18.75, rounded to 19, and the 90 s
// limit is 33750. The finish stamp lies one step interval after the end, so it moves from b + 1 to
// b + 2.
TEST_F(EGBaseTest, AStepIntervalOfTwoHalvesTheStepsAndDelaysTheFinish)
{
    GeneralEG slow(&sources, 2, false);
    EXPECT_EQ(slow.GetTime(D).GetIntValue(), 375);  // 1 s
    EXPECT_EQ(slow.GetTime(R).GetIntValue(), 19);   // 0.05 s
    EXPECT_EQ(slow.GetTimeDescriptor(A).GetMaximumInt(), 33750);
    Apply(slow, {0, {0, 0, 0, 2}, {100, 100, 100, 0}});
    UseSourceTrigger(slow);
    TriggerSource().Set(1.0f);
    EGSubRateParams& p = Build(slow);
    slow.RestartLane(channel, p, 0);
    TriggerSource().Set(0.0f);
    // The first step is the release crossing and the second is step 1 of 2, so the direct call
    // below ends Release in block b.
    Steps(slow, p, 2);
    const std::uint32_t b = Now();
    slow.ProcessSubRate(channel, p, LaneMaskOfLane(0));
    ASSERT_EQ(p.stage[0], EGBase::kFinished);
    EXPECT_EQ(p.finishStamp[0], b + 2);
    // The count has to pass the stamp b + 2, so the lane is not finished until the third advance.
    for (int k = 1; k <= 3; ++k) {
        mContext.GetSubrateBlockCount().Advance();
        EXPECT_EQ(slow.IsLaneFinished(p, 0), k == 3) << k;
    }
}

// ----- Voice lanes -----

class EGVoiceTest : public EGVoiceTestBase {
protected:
    // A voice-slot envelope: the trigger has the at-note-on switch.
    GeneralEG eg{&sources, 1, true};
};

// The second key is up from the start of Attack, yet marking its voice as released does not cut
// the envelope short: it runs 3 + 3 + 3 steps and then takes Release where the held key takes
// Sustain.
TEST_F(EGVoiceTest, NoteOffReleasesAndAReleasedKeySkipsSustain)
{
    Apply(eg, {0, {3, 3, 3, 4}, {100, 50, 20, 0}});
    Voice* first = StartVoice(60);
    Voice* second = StartVoice(62);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // One parameter block and one lane mask serve a single voice vector, so both voices have to
    // sit in the same one.
    ASSERT_EQ(first->GetVector(), second->GetVector());
    SoundingVoiceVector& vector = *first->GetVector();
    const int a = first->GetVectorLane();
    const int b = second->GetVectorLane();
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(vector, p, a);
    eg.RestartLane(vector, p, b);
    // The second key goes up during Attack: after Slope it releases.
    ASSERT_TRUE(second->Release(0, 2));
    const Float4 both = LaneMaskFromBits((1u << a) | (1u << b));
    for (int i = 0; i < 9; ++i) {
        eg.ProcessSubRate(vector, p, both);
        mContext.GetSubrateBlockCount().Advance();
    }
    EXPECT_EQ(p.stage[a], EGBase::kSustain);
    EXPECT_EQ(p.stage[b], EGBase::kRelease);
    // Note-off of the first.
    ASSERT_TRUE(first->Release(0, 3));
    // Releasing the voice and releasing its envelope lane are separate calls; this one begins the
    // segment, from the Sustain Level of 20 percent.
    eg.ReleaseLane(*first, p);
    EXPECT_EQ(p.stage[a], EGBase::kRelease);
    EXPECT_FLOAT_EQ(p.startLevel[a], 0.2f);
}

// RestartLane passes the three zero-time stages at once and finds the key up, so it does not stop
// in Sustain; the release starts from the Sustain Level 0.2 before a single step has run.
TEST_F(EGVoiceTest, AllZeroTimesWithTheKeyUpGoStraightIntoRelease)
{
    Apply(eg, {0, {0, 0, 0, 4}, {100, 50, 20, 0}});
    Voice* voice = StartVoice(60);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->Release(0, 2));
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(*voice->GetVector(), p, voice->GetVectorLane());
    EXPECT_EQ(p.stage[voice->GetVectorLane()], EGBase::kRelease);
    EXPECT_FLOAT_EQ(p.startLevel[voice->GetVectorLane()], 0.2f);
}

// Takes one lane through several starts; the source values 0.2 and 0.8 lie on either side of the
// trigger threshold.
TEST_F(EGVoiceTest, WithAtNoteOnOffTheSourceAloneStartsAndNothingReleases)
{
    Apply(eg, {0, {3, 3, 3, 4}, {100, 50, 20, 0}});
    Set(eg.GetTrigger().GetAtNoteOn(), 0);
    Voice* voice = StartVoice(60);
    ASSERT_NE(voice, nullptr);
    SoundingVoiceVector& vector = *voice->GetVector();
    const int lane = voice->GetVectorLane();
    EGSubRateParams& p = Build(eg);

    // No source: the lane never starts.
    eg.RestartLane(vector, p, lane);
    EXPECT_EQ(p.stage[lane], EGBase::kIdle);
    // Stepping must not start an Idle lane while nothing triggers it.
    VoiceStep(eg, p, *voice);
    EXPECT_FALSE(p.IsRunning(lane));

    // A source below the threshold at note-on: no start either; its rise
    // starts the lane.
    UseSourceTrigger(eg);
    TriggerSource().Set(0.2f);
    eg.RestartLane(vector, p, lane);
    EXPECT_EQ(p.stage[lane], EGBase::kIdle);
    TriggerSource().Set(0.8f);
    VoiceStep(eg, p, *voice);
    EXPECT_EQ(p.stage[lane], EGBase::kAttack);

    // Already beyond the threshold at note-on: started at once.
    eg.RestartLane(vector, p, lane);
    EXPECT_EQ(p.stage[lane], EGBase::kAttack);
    // Neither the note-off nor the source falling back releases it ...
    eg.ReleaseLane(*voice, p);
    TriggerSource().Set(0.0f);
    VoiceStep(eg, p, *voice);
    EXPECT_EQ(p.stage[lane], EGBase::kAttack);
    // ... and it goes from Slope straight into Release with the key down.
    for (int i = 0; i < 8; ++i)
        VoiceStep(eg, p, *voice);
    // The step after the source fell and the eight of the loop make nine, the 3 + 3 + 3 steps of
    // Attack, Decay and Slope counted from the last restart.
    EXPECT_FALSE(voice->IsReleasing());
    EXPECT_EQ(p.stage[lane], EGBase::kRelease);
}

// A start crossing restarts the lane from the Start Level in every stage.
struct RetriggerCase {
    const char* label;
    // One further step follows with the source low, so the stage is checked at stepsBefore + 1: a
    // value of 5 means step 6, which is in Decay.
    int stepsBefore;
    // Releases the envelope lane but not the voice, so the key stays down.
    bool released;
    int stageBefore;
};

class EGRetriggerTest : public EGVoiceTest, public testing::WithParamInterface<RetriggerCase> {};

TEST_P(EGRetriggerTest, RestartsFromTheStartLevel)
{
    const RetriggerCase& c = GetParam();
    Apply(eg, {-20, {4, 4, 4, 4}, {100, 60, 40, 10}});
    UseSourceTrigger(eg);
    TriggerSource().Set(1.0f);
    Voice* voice = StartVoice(60);
    ASSERT_NE(voice, nullptr);
    const int lane = voice->GetVectorLane();
    EGSubRateParams& p = Build(eg);
    eg.RestartLane(*voice->GetVector(), p, lane);
    if (c.released)
        eg.ReleaseLane(*voice, p);
    for (int i = 0; i < c.stepsBefore; ++i)
        VoiceStep(eg, p, *voice);
    // On voice data the source falling back releases nothing.
    TriggerSource().Set(0.0f);
    VoiceStep(eg, p, *voice);
    ASSERT_EQ(p.stage[lane], c.stageBefore);
    // The step that sees the rise sets the lane up without progress, so the output is the Start
    // Level, -0.2. The companion stays 0 although the output may have leapt there from another
    // level.
    TriggerSource().Set(1.0f);
    VoiceStep(eg, p, *voice);
    EXPECT_EQ(p.stage[lane], EGBase::kAttack);
    EXPECT_TRUE(p.IsRunning(lane));
    EXPECT_FLOAT_EQ(p.outputs[0].value[lane], -0.2f);
    EXPECT_EQ(p.outputs[0].companion[lane], 0.0f);
}

// With stages of 4 steps and the one step added, the cases sit at steps 2, 6, 10 and 15, and at
// steps 2 and 7 after a release.
INSTANTIATE_TEST_SUITE_P(Stages, EGRetriggerTest,
                         testing::Values(RetriggerCase{"InAttack", 1, false, EGBase::kAttack},
                                         RetriggerCase{"InDecay", 5, false, EGBase::kDecay},
                                         RetriggerCase{"InSlope", 9, false, EGBase::kSlope},
                                         RetriggerCase{"InSustain", 14, false, EGBase::kSustain},
                                         RetriggerCase{"InRelease", 1, true, EGBase::kRelease},
                                         RetriggerCase{"WhenFinished", 6, true, EGBase::kFinished}),
                         [](const testing::TestParamInfo<RetriggerCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace EGBaseTests
} // namespace Quorvane
