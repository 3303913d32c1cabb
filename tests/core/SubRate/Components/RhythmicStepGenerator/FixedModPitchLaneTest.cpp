/*
 * Checks how the lane turns its steps into a pitch for the note voices, counted in 65536ths of a
 * semitone, and how its settings are stored and read back. Build makes the steps, SetStep fills
 * them, and Start applies the first one and notes which step comes next. After that AtProgress
 * moves the step progress and runs one block, which adds a share of the way to the next step, and
 * the result is read from `voices`. Lane and voices meet through the shared `state`, so a setting
 * left in it acts on the calls that follow.
 */
#include "SubRate/Components/RhythmicStepGenerator/FixedModPitchLane.h"

#include <gtest/gtest.h>

#include "PitchLaneTestSupport.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::FakePitchVoices;
using Testing::SetParameter;

class FixedModPitchLaneTest : public Testing::ValueLaneTest<FixedModPitchLane> {
protected:
    // The lane reaches the voices through `noteVoices`, and its pitch counts only while `owner` is
    // set: ShapeScaleRestAndOwner clears that pointer and gets 0.
    FixedModPitchLaneTest()
    {
        state.laneValues.noteVoices = &voices;
        state.owner = &lane;
    }
    void SetStep(int index, int transpose, int transition = 0)
    {
        SetParameter(Step(index)->GetTranspose(), transpose);
        SetParameter(Step(index)->GetStepTransitionType(), transition);
    }
    // Runs one block at the given step progress and returns what stands in that voice lane
    // afterwards; if the block writes nothing, this is the value from before.
    std::int32_t AtProgress(float progress, int voiceLane = 0)
    {
        state.timing.stepProgress = progress;
        lane.ProcessBlock(nullptr, voiceLane, state);
        return voices.lanes[voiceLane];
    }

    FakePitchVoices voices;
};

TEST_F(FixedModPitchLaneTest, ChildrenAndDefaults)
{
    const char* names[] = {"Sequence Control", "Step List", "Use Shape", "Step Smoothing",
                           "Use Scale", "Base Key", "Scale Type"};
    ASSERT_EQ(lane.GetNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(lane.GetChildObject(i)->GetName(), names[i]);
    EXPECT_EQ(lane.GetStepSmoothing().GetIntValue(), FixedModPitchLane::kSmoothingUseStep);
    EXPECT_EQ(lane.GetLaneName(), "Fixed Mod Pitch Lane ");
}

TEST_F(FixedModPitchLaneTest, GlidesToTheNextStepAlongTheSmoothing)
{
    struct Case {
        int smoothing, stepTransition;
        std::int32_t atHalf;
    };
    // The way from step 0 to step 1 is 12 semitones, 786432. Half the progress covers 1/2 of it
    // with Linear (393216), 1/4 with Exp (196608) and 3/4 with Log (589824).
    const Case cases[] = {
        {FixedModPitchLane::kSmoothingLinear, 0, 393216},
        {FixedModPitchLane::kSmoothingExp, 0, 196608},
        {FixedModPitchLane::kSmoothingLog, 0, 589824},
        {FixedModPitchLane::kSmoothingStep, 1, 0},
        {FixedModPitchLane::kSmoothingUseStep, 1, 393216}, // the current step's "Linear"
        {FixedModPitchLane::kSmoothingUseStep, 3, 589824},
        {FixedModPitchLane::kSmoothingUseStep, 0, 0}, // "Step": no glide
    };
    Build(2);
    SetStep(1, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.smoothing << " " << c.stepTransition);
        SetParameter(lane.GetStepSmoothing(), c.smoothing);
        SetParameter(Step(0)->GetStepTransitionType(), c.stepTransition);
        // Clears the position left by the previous case, so that Start lands on step 0 again with
        // step 1 as the next.
        state.ResetSequenceRecords();
        Start();
        EXPECT_EQ(voices.lanes[0], 0);
        EXPECT_EQ(FixedModPitchLane::GetNextStep(lane.GetRecord(state)), 1);
        EXPECT_EQ(AtProgress(0.0f), 0);
        EXPECT_EQ(AtProgress(0.5f), c.atHalf);
    }
}

TEST_F(FixedModPitchLaneTest, ModulatedCurrentStepStillActsDuringTheGlide)
{
    Build(2);
    SetParameter(lane.GetStepSmoothing(), FixedModPitchLane::kSmoothingLinear);
    SetStep(0, 2);
    SetStep(1, 10);
    Start();
    EXPECT_EQ(voices.lanes[0], 2 * 65536);
    EXPECT_EQ(AtProgress(0.5f), 6 * 65536);
    SetStep(0, 4); // an edit of the current step moves the whole glide
    // The distance stays as it was when the step started, 10 - 2 = 8 semitones, and half of it is
    // added to the edited value: 4 + 4 = 8. A distance measured anew would give 4 + 3 = 7.
    EXPECT_EQ(AtProgress(0.5f), 8 * 65536);
}

TEST_F(FixedModPitchLaneTest, ShapeScaleRestAndOwner)
{
    Build(1);
    SetStep(0, 1);
    SetParameter(lane.GetUseScale(), 1); // Major on C, note 60: C# down to C
    Start();
    EXPECT_EQ(voices.lanes[0], 0);
    SetParameter(lane.GetUseScale(), 0);
    SetParameter(lane.GetUseShape(), 1);
    state.laneValues.shapeFactor = 0.5f;
    // The step's own transition is 0, so progress 0.3 adds no glide and the result is one semitone
    // times the factor 0.5.
    EXPECT_EQ(AtProgress(0.3f), 32768);
    state.laneValues.restStep = 1;
    EXPECT_EQ(AtProgress(0.3f), 0);
    state.laneValues.restStep = 0;
    state.owner = nullptr;
    EXPECT_EQ(AtProgress(0.3f), 0);
    state.owner = &lane;
    voices.withPitchBlock = false;
    // The marker value shows that the block wrote nothing at all; a rest or a missing owner, in
    // contrast, writes 0.
    voices.lanes[0] = FakePitchVoices::kUntouched;
    EXPECT_EQ(AtProgress(0.3f), FakePitchVoices::kUntouched);
}

TEST_F(FixedModPitchLaneTest, StoredForm)
{
    Build(1);
    SetStep(0, -7, 2);
    SetParameter(lane.GetStepSmoothing(), FixedModPitchLane::kSmoothingLog);
    SetParameter(lane.GetScaleType(), 13); // "Half Dim"
    SetParameter(lane.GetBaseKey(), 11);
    FixedModPitchLane::Message written;
    lane.WriteToMessage(written);
    EXPECT_EQ(written.lane_level_step_transition_type().value(), 3);
    // Scale entries are stored under other numbers than their list position, here 13 as 19, while
    // the base key is stored as it is.
    EXPECT_EQ(written.scale_type().value(), 19);
    EXPECT_EQ(written.base_key().value(), 11);
    EXPECT_TRUE(written.has_use_scale());
    EXPECT_TRUE(written.has_use_shape());
    ASSERT_EQ(written.steps_size(), 1);
    EXPECT_EQ(written.steps(0).transpose().value(), -7);

    struct Case {
        const char* what;
        int storedSmoothing;  // -1: absent
        int smoothing;
    };
    const Case cases[] = {
        {"absent reads as Step", -1, FixedModPitchLane::kSmoothingStep},
        {"present applies", 2, FixedModPitchLane::kSmoothingExp},
        {"unknown reads as Use Step's Setting", 7, FixedModPitchLane::kSmoothingUseStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedModPitchLane target;
        // Both settings start away from 0, so that the checks below can tell a field reset on
        // reading from one left alone.
        SetParameter(target.GetUseScale(), 1);
        SetParameter(target.GetBaseKey(), 4);
        FixedModPitchLane::Message message = written;
        message.clear_use_scale();
        message.clear_base_key();
        if (c.storedSmoothing < 0)
            message.clear_lane_level_step_transition_type();
        else
            message.mutable_lane_level_step_transition_type()->set_value(c.storedSmoothing);
        ASSERT_TRUE(ReadBack(target, message));
        EXPECT_EQ(target.GetStepSmoothing().GetIntValue(), c.smoothing);
        EXPECT_FALSE(target.GetUseScale().IsOn()); // absent: the stored value 0
        EXPECT_EQ(target.GetBaseKey().GetIntValue(), 0);
        EXPECT_EQ(target.GetScaleType().GetIntValue(), 13);
        EXPECT_EQ(target.GetStepCount(), 1);
    }
}

TEST_F(FixedModPitchLaneTest, LaneOperationsDoNotAllocate)
{
    Build(4);
    for (int i = 0; i < 4; ++i)
        SetStep(i, 3 * i, i);
    // Start runs before the counting scope opens, so only Advance and the blocks are counted. The
    // steps carry transitions 0 to 3, which all act because the smoothing is left at its default,
    // the step's own.
    Start();
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 32; ++i) {
        Advance();
        AtProgress(0.25f * static_cast<float>(i & 3));
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
