/*
 * Checks the pitch a step gives the current voice, in 65536ths of a semitone, together with the
 * scale table and the stored form. A step change computes transpose plus tune, snaps it to the
 * scale if that is on, and writes it through the voices in `state`. Later blocks write again only
 * with Use Shape on, when the pitch follows `shapeFactor`. A sample lane can forbid the write, and
 * the pitch already set then stays. Build must come before SetStep, which reaches into existing
 * steps.
 */
#include "SubRate/Components/RhythmicStepGenerator/PitchLane.h"

#include <gtest/gtest.h>

#include "PitchLaneTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/PitchLaneScales.h"
#include "SubRate/Components/RhythmicStepGenerator/SampleLanePitchPermission.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::FakePitchVoices;
using Testing::SetParameter;

// Answers the lane's question whether the pitch may change from a flag that the test switches
// between steps.
class FixedPitchSampleLane : public SampleLanePitchPermission {
public:
    bool AllowsPitchLane(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override
    {
        return allows;
    }
    bool allows = true;
};

class PitchLaneTest : public Testing::ValueLaneTest<PitchLane> {
protected:
    PitchLaneTest() { state.laneValues.noteVoices = &voices; }
    void SetStep(int index, int transpose, int tune = 0)
    {
        SetParameter(Step(index)->GetTranspose(), transpose);
        SetParameter(Step(index)->GetTune(), tune);
    }

    FakePitchVoices voices;
};

TEST_F(PitchLaneTest, ChildrenAndDefaults)
{
    const char* names[] = {"Sequence Control", "Step List", "Use Shape", "Use Scale", "Base Key", "Scale Type"};
    ASSERT_EQ(lane.GetNumChildren(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(lane.GetChildObject(i)->GetName(), names[i]);
    EXPECT_EQ(lane.GetLaneName(), "Pitch Lane ");
    Build(1);
    const char* stepNames[] = {"Probability", "Transpose", "Tune", "Step Transition Type"};
    ASSERT_EQ(Step(0)->GetNumChildren(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(Step(0)->GetChildObject(i)->GetName(), stepNames[i]);
    EXPECT_EQ(Step(0)->GetTranspose().GetParameterDescriptor()->GetMinimumInt(), -24);
    EXPECT_EQ(Step(0)->GetTranspose().GetParameterDescriptor()->GetMaximumInt(), 24);
    EXPECT_EQ(Step(0)->GetTune().GetParameterDescriptor()->GetMaximumInt(), 1200);
}

TEST_F(PitchLaneTest, StepPitchWithScaleSnapping)
{
    struct Case {
        int transpose, tune;
        bool useScale;
        int scale, baseKey, key;
        std::int32_t expected;
    };
    // The fraction is cut before the scale correction is added. In the last row 0.6 * 65536 =
    // 39321.6 is cut to 39321, and minus 65536 that makes -26215; cutting afterwards would give
    // -26214. In the row before it, 85196 - 65536 = 19660.
    const Case cases[] = {
        {3, 0, false, 0, 0, 60, 196608},
        {0, 50, false, 0, 0, 60, 32768},
        {0, -1, false, 0, 0, 60, -655},   // the fraction is cut toward zero
        {0, 1200, false, 0, 0, 60, 786432},
        {1, 0, true, 0, 0, 60, 0},        // Major: C# down to C
        {-2, 0, true, 0, 0, 60, -65536},  // Bb up to B
        {-1, 0, true, 0, 0, 60, -65536},  // B stays
        {1, 0, true, 0, 2, 62, 0},        // a scale on D, a note on D
        {11, 0, true, 10, 0, 60, 589824}, // Penta Maj: B down two
        {1, 30, true, 0, 0, 60, 19660},   // 1.3 semitones snap as 1, keep the cents
        {0, 60, true, 0, 0, 60, -26215},  // 0.6 rounds to 1 (C#: corrected down)
    };
    Build(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.transpose << " " << c.tune << " scale " << c.scale);
        SetStep(0, c.transpose, c.tune);
        SetParameter(lane.GetUseScale(), c.useScale ? 1 : 0);
        SetParameter(lane.GetScaleType(), c.scale);
        SetParameter(lane.GetBaseKey(), c.baseKey);
        voices.key = c.key;
        // Without this marker, a case that writes nothing could pass on the result of the case
        // before it.
        voices.current = FakePitchVoices::kUntouched;
        lane.ApplyStep(nullptr, 0, state);
        EXPECT_EQ(voices.current, c.expected);
    }
}

TEST_F(PitchLaneTest, ScaleTableHasTheSnapOfEveryEntry)
{
    // Every entry keeps its root; the table's rows as given for two scales.
    for (int entry = 0; entry < PitchLaneScales::kScaleCount; ++entry)
        EXPECT_EQ(PitchLaneScales::GetCorrection(entry, 0), 0) << entry;
    // Each number is the correction in semitones for that degree above the base key: degree 2 goes
    // down to 1, degree 3 up to 4. A 0 means that the degree belongs to the scale.
    const int enigmatic[] = {0, 0, -1, 1, 0, 1, 0, 1, 0, 1, 1, 0};
    for (int d = 0; d < 12; ++d)
        EXPECT_EQ(PitchLaneScales::GetCorrection(25, d), enigmatic[d]);
    EXPECT_EQ(PitchLaneScales::GetCorrection(99, 1), -1);  // unknown entries read as Major
    EXPECT_EQ(PitchLaneScales::GetCorrection(0, -11), -1); // degrees wrap into 0 .. 11
}

TEST_F(PitchLaneTest, UseShapeFollowsTheFactorEveryBlock)
{
    Build(1);
    SetStep(0, 12);
    state.laneValues.shapeFactor = 0.5f;
    Start();
    EXPECT_EQ(voices.current, 786432); // without Use Shape: the step pitch, and only at the step change
    state.laneValues.shapeFactor = 0.25f;
    // The factor has changed, but with Use Shape off the block must leave the marker in place.
    voices.current = FakePitchVoices::kUntouched;
    Block();
    EXPECT_EQ(voices.current, FakePitchVoices::kUntouched);

    SetParameter(lane.GetUseShape(), 1);
    state.laneValues.shapeFactor = 0.5f;
    // With a single step, Advance comes back to the same one and applies it with Use Shape on:
    // 786432 * 0.5 = 393216. The next block needs no step change to reach 786432 * 0.25 = 196608.
    Advance();
    EXPECT_EQ(voices.current, 393216);
    state.laneValues.shapeFactor = 0.25f;
    Block();
    EXPECT_EQ(voices.current, 196608);
}

TEST_F(PitchLaneTest, FixedPitchSampleStepLeavesThePitchAlone)
{
    FixedPitchSampleLane sample;
    lane.SetSampleLane(&sample);
    // With Use Shape on, plain blocks write too, so the Block call below tests the permission
    // there as well as at the step change.
    SetParameter(lane.GetUseShape(), 1);
    Build(2);
    SetStep(0, 5);
    SetStep(1, 7);
    Start();
    EXPECT_EQ(voices.current, 5 * 65536);
    sample.allows = false;
    // Moves to step 1, whose 7 semitones must not arrive: the sequence goes on while the pitch is
    // held.
    Advance();
    Block();
    EXPECT_EQ(voices.current, 5 * 65536);
    sample.allows = true;
    Advance();
    EXPECT_EQ(voices.current, 5 * 65536); // back on step 0 ("Original" again)
    // Step 1 comes round again, now permitted. This is the check that proves writing has resumed,
    // since step 0 had the held pitch anyway.
    Advance();
    EXPECT_EQ(voices.current, 7 * 65536);
}

TEST_F(PitchLaneTest, NoPitchBlockOrNoVoicesWritesNothing)
{
    Build(1);
    SetStep(0, 3);
    voices.withPitchBlock = false;
    Start();
    EXPECT_EQ(voices.current, FakePitchVoices::kUntouched);
    state.laneValues.noteVoices = nullptr;
    // Passing means getting through a step change without voices; there is no value left to
    // compare.
    Advance();
    SUCCEED();
}

TEST_F(PitchLaneTest, SampleSelectTranspose)
{
    Build(2);
    SetStep(0, -3);
    SetStep(1, 9);
    Voice voice;
    // With true the lane answers from step 0 although it has not been started; with false it
    // answers from the step reached by Advance. The result is in semitones, not in 65536ths, and a
    // lane without steps gives 0.
    EXPECT_FLOAT_EQ(lane.GetSampleSelectTranspose(voice, state, true), -3.0f);
    Advance();
    EXPECT_FLOAT_EQ(lane.GetSampleSelectTranspose(voice, state, false), 9.0f);
    PitchLane empty;
    EXPECT_FLOAT_EQ(empty.GetSampleSelectTranspose(voice, state, true), 0.0f);
}

TEST_F(PitchLaneTest, StoredForm)
{
    Build(2);
    SetStep(0, 4, -25);
    SetParameter(Step(1)->GetStepTransitionType(), 2);
    SetParameter(Step(1)->GetProbability(), 40);
    SetParameter(lane.GetUseShape(), 1);
    SetParameter(lane.GetUseScale(), 1);
    SetParameter(lane.GetBaseKey(), 7);
    SetParameter(lane.GetScaleType(), 2); // "Hrmnic Maj"
    PitchLane::Message written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(written.use_shape().value());
    EXPECT_TRUE(written.use_scale().value());
    EXPECT_EQ(written.base_key().value(), 7);
    // The scale is stored by number and not by list position, so entry 2 becomes 20; the base key
    // goes through unchanged.
    EXPECT_EQ(written.scale_type().value(), 20);
    ASSERT_EQ(written.steps_size(), 2);
    EXPECT_EQ(written.steps(0).transpose().value(), 4);
    EXPECT_FLOAT_EQ(written.steps(0).tune_cents().value(), -25.0f);
    EXPECT_EQ(written.steps(1).step_transition_type().value(), 2);
    EXPECT_FLOAT_EQ(written.steps(1).probability_unsigned_percent().value(), 40.0f);

    // Writing, reading into a new lane and writing again must give the same bytes. This finds a
    // field lost in reading only if its value differs from the default, so a new field needs such
    // a value above.
    PitchLane copy;
    ASSERT_TRUE(ReadBack(copy, written));
    PitchLane::Message again;
    copy.WriteToMessage(again);
    EXPECT_EQ(again.SerializeAsString(), written.SerializeAsString());
}

// Absent fields do not all behave alike: Use Shape falls back to off, while Use Scale and Scale
// Type keep what the lane had. The fixed mod pitch lane differs here, as its Use Scale and Base
// Key go to 0 when absent.
TEST_F(PitchLaneTest, ReadRules)
{
    struct Case {
        const char* what;
        bool withUseScale, withScale;
        int storedScale;
        bool useScale;
        int scale;
    };
    // The lane starts with Use Shape and Use Scale on and "Dorian" (5).
    const Case cases[] = {
        {"absent fields keep their values", false, false, 0, true, 5},
        {"present fields apply", true, true, 20, false, 2},
        {"an unknown scale reads as Major", true, true, 99, false, 0},
        {"a stored scale number goes through the table", false, true, 24, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PitchLane target;
        // Settings away from their fallback values make "kept" and "reset" give different results.
        SetParameter(target.GetUseShape(), 1);
        SetParameter(target.GetUseScale(), 1);
        SetParameter(target.GetScaleType(), 5);
        PitchLane::Message message;
        if (c.withUseScale)
            message.mutable_use_scale()->set_value(false);
        if (c.withScale)
            message.mutable_scale_type()->set_value(c.storedScale);
        ASSERT_TRUE(ReadBack(target, message));
        EXPECT_FALSE(target.GetUseShape().IsOn()); // absent: off
        EXPECT_EQ(target.GetUseScale().IsOn(), c.useScale);
        EXPECT_EQ(target.GetScaleType().GetIntValue(), c.scale);
    }
    // The empty message of a slot of another kind keeps the scale settings.
    PitchLane target;
    SetParameter(target.GetUseScale(), 1);
    SetParameter(target.GetBaseKey(), 3);
    // Base Key is checked here too: it keeps its 3, just as Use Scale stays on.
    target.Recall(PitchLane::Message::default_instance());
    EXPECT_TRUE(target.GetUseScale().IsOn());
    EXPECT_EQ(target.GetBaseKey().GetIntValue(), 3);
}

TEST_F(PitchLaneTest, StepReadKeepsAbsentProbabilityAndTransition)
{
    Build(1);
    SetParameter(Step(0)->GetProbability(), 30);
    SetParameter(Step(0)->GetStepTransitionType(), 3);
    SetParameter(Step(0)->GetTranspose(), 5);
    PitchStep::Message message;
    // Only the tune is present. Transpose then falls back to 0, while probability and transition
    // keep their 30 and 3, so a reader must not treat the four fields alike.
    message.mutable_tune_cents()->set_value(12.0f);
    Step(0)->ReadFromMessage(message);
    EXPECT_EQ(Step(0)->GetProbability().GetIntValue(), 30);
    EXPECT_EQ(Step(0)->GetStepTransitionType().GetIntValue(), 3);
    EXPECT_EQ(Step(0)->GetTranspose().GetIntValue(), 0);
    EXPECT_EQ(Step(0)->GetTune().GetIntValue(), 12);
}

TEST_F(PitchLaneTest, LaneOperationsDoNotAllocate)
{
    Build(4);
    for (int i = 0; i < 4; ++i)
        SetStep(i, i * 3 - 5, i * 10);
    SetParameter(lane.GetUseShape(), 1);
    SetParameter(lane.GetUseScale(), 1);
    // Build, the settings and Start lie outside the counting scope. Inside it the shape factor
    // runs through 0, 0.25, 0.5 and 0.75, and with scale and shape on both the step change and the
    // block compute a pitch.
    Start();
    Testing::AllocationCountingScope scope;
    for (int i = 0; i < 32; ++i) {
        state.laneValues.shapeFactor = 0.25f * static_cast<float>(i & 3);
        Advance();
        Block();
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane
