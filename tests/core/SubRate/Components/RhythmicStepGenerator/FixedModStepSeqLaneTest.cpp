/*
 * Checks the value the lane writes into its output row: a step's percentage as a fraction, ramped
 * toward the next step over the gate and scaled by rest and shape. Starting or applying a step
 * fixes the start value and the next step in the sequence record; each Block then computes the row
 * anew from `gateProgress` in the shared `state`. Tests therefore set the progress first, call
 * Block, and read the result through Row. The rest covers random values drawn ahead, stored
 * settings and allocation.
 */
#include "SubRate/Components/RhythmicStepGenerator/FixedModStepSeqLane.h"

#include <gtest/gtest.h>

#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

namespace Quorvane {
namespace {

using Testing::SetParameter;

class FixedModStepSeqLaneTest : public Testing::ValueLaneTest<FixedModStepSeqLane> {
protected:
    // A value of 20 comes out as 0.2. Mode 0 follows its parameter in every block, and the
    // transition counts only while "Step Smoothing" is 4.
    void SetStep(int index, int value, int mode, int transition = 0)
    {
        SetParameter(Step(index)->GetStepValue(), value);
        SetParameter(Step(index)->GetValueMode(), mode);
        SetParameter(Step(index)->GetStepTransitionType(), transition);
    }
    float Row(int row = 0, int voiceLane = 0) const { return state.laneValues.rows[row][voiceLane]; }
};

TEST_F(FixedModStepSeqLaneTest, ChildrenAndDefaults)
{
    ASSERT_EQ(lane.GetNumChildren(), 4);
    EXPECT_STREQ(lane.GetChildObject(2)->GetName(), "Use Shape");
    EXPECT_STREQ(lane.GetChildObject(3)->GetName(), "Step Smoothing");
    EXPECT_EQ(lane.GetStepSmoothing().GetIntValue(), FixedModStepSeqLane::kSmoothingUseStep);
    EXPECT_EQ(lane.GetLaneName(), "Fixed Mod Step Sequence Lane ");
    EXPECT_EQ(lane.GetOutputRow(), 0);
    EXPECT_EQ(lane.GetLastStep(), -1);
}

// Step 0 at 20 %, step 1 at 100 %, halfway through the gate: the ramp by
// "Step Smoothing" (4 uses the current step's own transition).
TEST_F(FixedModStepSeqLaneTest, TransitionsAtHalfTheGate)
{
    struct Case {
        const char* name;
        int smoothing;
        int stepTransition;
        float expected;
    };
    // The ramp spans 0.2 to 1.0, so at half the gate Linear gives 0.2 + 0.5 * 0.8 = 0.6, Exp 0.2 +
    // 0.25 * 0.8 = 0.4 and Log 0.2 + 0.75 * 0.8 = 0.8.
    const Case cases[] = {
        {"Step holds the start value", 0, 1, 0.2f},
        {"Linear is halfway", 1, 0, 0.6f},
        {"Exp is a quarter of the way", 2, 0, 0.4f},
        {"Log is three quarters of the way", 3, 0, 0.8f},
        {"the step's own Linear", 4, 1, 0.6f},
        {"the step's own Step", 4, 0, 0.2f},
        {"the step's own Log", 4, 3, 0.8f},
    };
    Build(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStep(0, 20, 0, c.stepTransition);
        SetStep(1, 100, 0);
        SetParameter(lane.GetStepSmoothing(), c.smoothing);
        // A fresh record marked as started and running puts the lane back on step 0, so ApplyStep
        // can be called directly without StartLane.
        state.records[0] = SequenceRecord();
        state.records[0].started = 1;
        state.records[0].running = 1;
        state.records[0].loopsLeft = SequenceRecord::kEndless;
        state.timing.gateProgress = 0.0f;
        lane.ApplyStep(nullptr, 0, state);
        EXPECT_EQ(lane.GetLastStep(), 0);
        EXPECT_EQ(FixedModStepSeqLane::GetNextStep(state.records[0]), 1);
        EXPECT_FLOAT_EQ(FixedModStepSeqLane::GetStepStartValue(state.records[0]), 0.2f);
        EXPECT_FLOAT_EQ(Row(), 0.2f);
        state.timing.gateProgress = 0.5f;
        Block();
        EXPECT_FLOAT_EQ(Row(), c.expected);
        state.timing.gateProgress = 1.0f;
        Block();
        // At the end of the gate a ramp has reached the next step's 1.0. Without one, by smoothing
        // 0 or by smoothing 4 with the step's transition 0, the start value 0.2 remains.
        EXPECT_FLOAT_EQ(Row(), c.smoothing == 0 || (c.smoothing == 4 && c.stepTransition == 0) ? 0.2f : 1.0f);
    }
}

TEST_F(FixedModStepSeqLaneTest, ARampIntoARandomStepEndsWhereThatStepStarts)
{
    Build(2);
    SetStep(0, 0, 0, 1);
    SetStep(1, 100, StepSeqStep::kValueRandomBipolar);
    Start();
    state.timing.gateProgress = 1.0f;
    Block();
    // The ramp needs its end value before the random step begins, so the value is drawn early and
    // kept in `laneValues` until that step takes it over. Otherwise the output would jump at the
    // step change.
    ASSERT_EQ(state.laneValues.drawnAhead[0], 1);
    const float drawn = state.laneValues.drawnAheadFactor[0];
    EXPECT_FLOAT_EQ(Row(), drawn);
    Block();
    EXPECT_EQ(state.laneValues.drawnAheadFactor[0], drawn) << "drawn once for the step";

    // The new step starts from the value kept for it and clears the flag, so that a later ramp
    // draws again.
    Advance();
    EXPECT_EQ(lane.GetLastStep(), 1);
    EXPECT_FLOAT_EQ(FixedModStepSeqLane::GetStepStartValue(state.records[0]), drawn);
    EXPECT_FLOAT_EQ(state.laneValues.heldValue[0], drawn);
    EXPECT_EQ(state.laneValues.drawnAhead[0], 0);
}

TEST_F(FixedModStepSeqLaneTest, ContinuousStepsFollowTheirValueEveryBlock)
{
    Build(1);
    SetStep(0, 50, 0);
    // Smoothing 0 rules out a ramp, so the row shows the step's value alone.
    SetParameter(lane.GetStepSmoothing(), 0);
    Start();
    SetParameter(Step(0)->GetStepValue(), -10);
    Block();
    EXPECT_FLOAT_EQ(Row(), -0.1f);
    SetStep(0, 50, StepSeqStep::kValueSampleHold);
    // ApplyStep samples 0.5 here; the edit to -10 that follows comes too late for this step.
    lane.ApplyStep(nullptr, 0, state);
    SetParameter(Step(0)->GetStepValue(), -10);
    Block();
    EXPECT_FLOAT_EQ(Row(), 0.5f) << "other modes take an edit at the next step";
}

TEST_F(FixedModStepSeqLaneTest, ARestStepGivesZeroAndUseShapeScales)
{
    Build(2);
    SetStep(0, 80, 0, 1);
    SetStep(1, 40, 0);
    state.laneValues.restStep = 1;
    Start();
    EXPECT_EQ(Row(), 0.0f);
    state.timing.gateProgress = 0.5f;
    Block();
    EXPECT_EQ(Row(), 0.0f);

    // The ramp goes on once the rest is lifted, without a new start: halfway from 0.8 to 0.4 is
    // 0.6, and the shape factor halves it to 0.3.
    state.laneValues.restStep = 0;
    SetParameter(lane.GetUseShape(), 1);
    state.laneValues.shapeFactor = 0.5f;
    Block();
    EXPECT_FLOAT_EQ(Row(), 0.5f * 0.6f);
}

TEST_F(FixedModStepSeqLaneTest, TheOutputRowAndTheVoiceLane)
{
    Build(1);
    SetStep(0, 30, 0);
    lane.SetOutputRow(2);
    lane.StartLane(nullptr, 3, state, false, 0);
    lane.ProcessBlock(nullptr, 3, state);
    EXPECT_FLOAT_EQ(Row(2, 3), 0.3f);
    // Only the chosen row is written; row 0 of the same voice lane stays at zero.
    EXPECT_EQ(Row(0, 3), 0.0f);
    // A row number that is too high is limited to the last row, 3.
    lane.SetOutputRow(9);
    EXPECT_EQ(lane.GetOutputRow(), 3);

    FixedModStepSeqLane empty;
    // A leftover value in the row shows that a lane without steps writes 0 instead of leaving the
    // row as it was.
    state.laneValues.rows[0][0] = 0.9f;
    empty.ProcessBlock(nullptr, 0, state);
    EXPECT_EQ(Row(), 0.0f);
}

TEST_F(FixedModStepSeqLaneTest, StoredStepSmoothing)
{
    struct Case {
        const char* name;
        bool present;
        int stored;
        int expected;
    };
    const Case cases[] = {
        {"absent reads as Step", false, 0, 0},
        {"Linear", true, 1, 1},
        {"Use Step's Setting", true, 4, 4},
        {"an unknown number reads as Use Step's Setting", true, 9, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 2, so a read that leaves the setting alone fails in each of them.
        SetParameter(lane.GetStepSmoothing(), 2);
        ZarnProtocolMessage::FixedModStepSeqLane message;
        if (c.present)
            message.mutable_lane_level_step_transition_type()->set_value(c.stored);
        message.add_steps();
        ASSERT_TRUE(ReadBack(lane, message));
        EXPECT_EQ(lane.GetStepSmoothing().GetIntValue(), c.expected);
        // The lane is reused from case to case, so a count of 1 also shows that reading replaces
        // the step list and does not append to it.
        EXPECT_EQ(lane.GetStepCount(), 1);
    }
    // The lane still holds the result of the last case, so the unknown 9 is written back as 4.
    ZarnProtocolMessage::FixedModStepSeqLane written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(written.has_use_shape());
    EXPECT_TRUE(written.has_lane_level_step_transition_type());
    EXPECT_EQ(written.lane_level_step_transition_type().value(), 4);
    EXPECT_EQ(written.steps_size(), 1);
}

TEST_F(FixedModStepSeqLaneTest, TheLaneOperationsDoNotAllocate)
{
    Build(4);
    // Gives the four steps the value modes 0 to 3 and the transitions 0 to 3, so the counted loop
    // passes through each of them.
    for (int i = 0; i < 4; ++i)
        SetStep(i, 25 * i, i, i);
    Start();
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 32; ++i) {
        state.timing.gateProgress = 0.25f * static_cast<float>(i & 3);
        Advance();
        Block();
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
