/*
 * Drives a lane that gives each sequence step a gate percentage, using a hand-held state and fake
 * voices in place of a full generator. The shared fixture makes steps and moves the record in
 * `state`; the gate is then read for the step that record stands on. The fake voices keep their
 * levels as plain floats, so a 0 % step shows as a level going to 0 and an untouched level keeps
 * its old number. Further tests cover voice start, the protocol message form and heap use.
 */
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"

#include <gtest/gtest.h>

#include "Engine/Voice/Voice.h"
#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

namespace Quorvane {
namespace {

using Testing::SetParameter;

// The constructor hooks `voices` into the state, so a test that wants a state without voices has
// to clear that pointer itself, before it starts the lane.
class PulseWidthLaneTest : public Testing::ValueLaneTest<PulseWidthLane> {
protected:
    PulseWidthLaneTest() { state.laneValues.noteVoices = &voices; }
    void SetGate(int index, int percent) { SetParameter(Step(index)->GetStepValue(), percent); }
    int Gate() { return lane.GetGatePercent(nullptr, 0, state); }

    Testing::FakeNoteVoices voices;
};

TEST_F(PulseWidthLaneTest, ChildrenAndDefaults)
{
    EXPECT_EQ(lane.GetNumChildren(), 2);
    EXPECT_EQ(lane.GetLaneName(), "Gate Lane ");
    Build(1);
    ASSERT_EQ(Step(0)->GetNumChildren(), 2);
    EXPECT_STREQ(Step(0)->GetChildObject(1)->GetName(), "Step Value");
    EXPECT_EQ(Step(0)->GetStepValue().GetIntValue(), 100);
    EXPECT_STREQ(Step(0)->GetStorageTypeName(), "PulseWidthStep");
}

// Steps 50, 100, 0 and 99: the gate percent of each, and the 0 % step
// silencing the voice that plays it at its start.
TEST_F(PulseWidthLaneTest, GatePercentsAndTheZeroGate)
{
    const int gates[] = {50, 100, 0, 99};
    Build(4);
    for (int i = 0; i < 4; ++i)
        SetGate(i, gates[i]);
    voices.currentLevel = 0.7f;
    Start();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Gate(), gates[i]);
        // A zero gate writes 0 into the current level and the other gates leave it alone. The
        // level must be put back before the next step, or the 0 of step 2 would still be there
        // when step 3 is checked.
        EXPECT_EQ(voices.currentLevel, gates[i] == 0 ? 0.0f : 0.7f);
        voices.currentLevel = 0.7f;  // what the sample lane sets at the next step
        Advance();
    }
    // Four advances from step 0 lead back to step 0, whose gate is 50.
    EXPECT_EQ(Gate(), 50) << "the loop goes round";
}

TEST_F(PulseWidthLaneTest, AnEmptyLaneGivesAWholeGate)
{
    EXPECT_EQ(Gate(), 100);
    Build(2);
    // The list holds steps 0 and 1, so a record on step 7 points past its end. The lane answers
    // with a whole gate instead of reading there.
    state.records[0].step = 7;
    EXPECT_EQ(Gate(), 100) << "a step outside the list";
}

TEST_F(PulseWidthLaneTest, StatesWithoutVoicesAreNotSilenced)
{
    Build(1);
    SetGate(0, 0);
    // Starting on a 0 % step with a null voices pointer must not touch a level, yet the gate still
    // reads 0.
    state.laneValues.noteVoices = nullptr;
    Start();
    EXPECT_EQ(Gate(), 0);
    state.laneValues.noteVoices = &voices;
    // While the fake voices offer no amplitude, the call has nothing to write to and the level
    // stays at -1. With the amplitude back, the same call on the same step writes 0.
    voices.withAmplitude = false;
    lane.CopyFromMaster(nullptr, 0, state);
    voices.withAmplitude = true;
    EXPECT_EQ(voices.currentLevel, -1.0f);
    lane.CopyFromMaster(nullptr, 0, state);
    EXPECT_EQ(voices.currentLevel, 0.0f);
}

TEST_F(PulseWidthLaneTest, StartVoice)
{
    Voice voice;
    lane.StartVoice(voice, state);
    EXPECT_EQ(state.records[0].started, 0) << "nothing without steps";

    Build(2);
    SetGate(0, 40);
    SetGate(1, 0);
    voices.preparedLevel = 0.9f;
    lane.StartVoice(voice, state);
    EXPECT_EQ(voices.preparedLevel, 0.9f);
    EXPECT_EQ(state.records[0].started, 1);
    // The record is moved by hand to the step with gate 0. As it is already marked started, the
    // second call reads step 1 instead of going back to step 0, and silences the prepared voice.
    state.records[0].step = 1;
    lane.StartVoice(voice, state);
    EXPECT_EQ(voices.preparedLevel, 0.0f) << "a started record keeps its step";
}

TEST_F(PulseWidthLaneTest, StoredForms)
{
    struct Case {
        const char* name;
        bool value;
        float percent;
        bool probability;
        float chance;
        int expectedValue;
        int expectedChance;
    };
    // Absent fields do not read alike: a missing value gives a gate of 0, not the 100 of a newly
    // built step, while a missing probability gives 100. A chance of 12.4 becomes 12.
    const Case cases[] = {
        {"an empty step", false, 0.0f, false, 0.0f, 0, 100},
        {"a gate and a probability", true, 37.0f, true, 12.4f, 37, 12},
        {"a gate beyond 100 is held", true, 140.0f, false, 0.0f, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZarnProtocolMessage::PulseWidthLane message;
        auto* step = message.add_steps();
        if (c.value)
            step->mutable_value_unsigned_percent()->set_value(c.percent);
        if (c.probability)
            step->mutable_probability_unsigned_percent()->set_value(c.chance);
        ASSERT_TRUE(ReadBack(lane, message));
        ASSERT_EQ(lane.GetStepCount(), 1);
        EXPECT_EQ(Step(0)->GetStepValue().GetIntValue(), c.expectedValue);
        EXPECT_EQ(Step(0)->GetProbability().GetIntValue(), c.expectedChance);
    }
    ZarnProtocolMessage::PulseWidthLane seventy;
    for (int i = 0; i < 70; ++i)
        seventy.add_steps()->mutable_value_unsigned_percent()->set_value(static_cast<float>(i));
    ASSERT_TRUE(ReadBack(lane, seventy));
    // Of seventy stored steps the first 64 are kept and the rest dropped, so step 63 still has
    // value 63. The end step's maximum is the last index, 64 - 1.
    ASSERT_EQ(lane.GetStepCount(), 64);
    EXPECT_EQ(Step(63)->GetStepValue().GetIntValue(), 63);
    EXPECT_EQ(lane.GetSequenceControl().GetEndStepIndex()->GetMaximumInt(), 63);

    ZarnProtocolMessage::PulseWidthLane written;
    lane.WriteToMessage(written);
    ASSERT_EQ(written.steps_size(), 64);
    EXPECT_EQ(written.steps(5).value_unsigned_percent().value(), 5.0f);
    // The probability is written out although the message read before carried none.
    EXPECT_TRUE(written.steps(5).has_probability_unsigned_percent());
}

TEST_F(PulseWidthLaneTest, TheLaneOperationsDoNotAllocate)
{
    Build(3);
    SetGate(1, 0);
    Start();
    Voice voice;
    // Counting begins after the steps and the voice exist, as making them may allocate. The 32
    // advances go round three steps more than ten times, and step 1 with its gate of 0 takes the
    // silencing path on each round.
    Testing::AllocationCountingScope scope;
    int sum = 0;
    for (int i = 0; i < 32; ++i) {
        Advance();
        sum += Gate();
        lane.CopyFromMaster(nullptr, 0, state);
        lane.StartVoice(voice, state);
    }
    EXPECT_EQ(scope.GetCount(), 0u);
    EXPECT_GT(sum, 0);
}

} // namespace
} // namespace Quorvane
