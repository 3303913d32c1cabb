/*
 * Checks a single timing step: its child parameters and defaults, how it reads stored messages,
 * including older fields and values out of range, and what it writes back. The steps are created
 * through a lane's step list and reached by reference, so the lane has to outlive them. Time
 * values are held in blocks, 750 to the second, while messages carry seconds or, in older data,
 * milliseconds. Notes are held as a list index, which differs from the number stored in the
 * message.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine/Context/Context.h"
#include "SequenceTestSupport.h"
#include "Storage/NoteLength.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

namespace Quorvane {
namespace TimingStepTests {

using Message = ZarnProtocolMessage::TimingStep;
using Testing::SetParameter;

// The member order matters: the context is installed before the lane is built and removed only
// after the lane is gone.
class TimingStepTest : public testing::Test {
protected:
    // Adds one step at position 0 of the lane's list. The list keeps the step, and the reference
    // is good only while it stays there.
    TimingStep& NewStep()
    {
        lane.GetStepList()->CreateChildObjectsDirectly(0, 1);
        return *lane.GetSteps().GetStepAt(0);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    TimingLane lane;
};

TEST_F(TimingStepTest, ChildrenAndDefaults)
{
    TimingStep& step = NewStep();
    // The order counts as well as the values, because the loop below looks the children up by
    // index.
    const struct {
        const char* name;
        int value;
    } children[] = {
        {"Probability", 100},       {"Step Type", 0},
        {"Duration Note", 9},       {"Duration Note Multiplier", 1},
        {"Duration Time", 250},     {"XFade Duration Note", 6},
        {"XFade Duration Note Multiplier", 1}, {"XFade Duration Time", 50},
        {"Fade-in Shape", 0},       {"Fade-out Shape", 0},
    };
    // An assertion that stops the test, since the loop would otherwise ask for children that do
    // not exist.
    ASSERT_EQ(step.GetNumChildren(), 10);
    for (int i = 0; i < 10; ++i) {
        Object* child = step.GetChildObject(i);
        EXPECT_STREQ(child->GetName(), children[i].name);
        EXPECT_EQ(child->GetValue().GetAsInt(), children[i].value) << children[i].name;
    }
    EXPECT_EQ(step.GetDurationNote().GetValueAsText(step.GetDurationNote().GetValue()), "1/8");
    EXPECT_EQ(step.GetCrossfadeNote().GetValueAsText(step.GetCrossfadeNote().GetValue()), "1/16");
    // List index 9 is "1/8", 12 ticks, and index 6 is "1/16", 6 ticks, each with a multiplier of
    // 1.
    EXPECT_DOUBLE_EQ(step.GetDurationTicks(nullptr, 0), 12.0);
    EXPECT_DOUBLE_EQ(step.GetCrossfadeTicks(nullptr, 0), 6.0);
    // Index 0 in the crossfade list is Off and gives a length of 0 ticks.
    SetParameter(step.GetCrossfadeNote(), 0);
    EXPECT_DOUBLE_EQ(step.GetCrossfadeTicks(nullptr, 0), 0.0);
}

TEST_F(TimingStepTest, ReadRules)
{
    struct Case {
        const char* what;
        std::function<void(Message&)> fill;
        std::function<void(TimingStep&)> check;
    };
    // Milliseconds become blocks by × 0.75, with the fraction dropped: 400 gives 300, and 250
    // gives 187.5 and so 187. If the 2 seconds had won in the first case, the result would be
    // 1500. Probability is rounded instead, 37.6 to 38. Values out of range are brought to a valid
    // one: a multiplier of 40 to 32, a step type of −1 to Note.
    const Case cases[] = {
        {"old step milliseconds win over seconds",
         [](Message& m) {
             m.mutable_step_time_duration()->set_value(400);
             m.mutable_step_time_duration_seconds()->set_value(2.0f);
         },
         [](TimingStep& s) { EXPECT_EQ(s.GetDurationTime().GetIntValue(), 300); }},
        {"old crossfade milliseconds: 250 ms is 187 blocks",
         [](Message& m) { m.mutable_crossfade_time_duration()->set_value(250); },
         [](TimingStep& s) { EXPECT_EQ(s.GetCrossfadeTime().GetIntValue(), 187); }},
        {"1000 ms is 750 blocks", [](Message& m) { m.mutable_step_time_duration()->set_value(1000); },
         [](TimingStep& s) { EXPECT_EQ(s.GetDurationTime().GetIntValue(), 750); }},
        {"no duration fields",
         [](Message&) {},
         [](TimingStep& s) {
             // Missing durations are read as 0 blocks and "Whole"; they do not fall back on the
             // defaults of a new step, which are 250 blocks and "1/8".
             EXPECT_EQ(s.GetDurationTime().GetIntValue(), 0);
             EXPECT_EQ(s.GetCrossfadeTime().GetIntValue(), 0);
             EXPECT_EQ(s.GetDurationNote().GetValueAsText(s.GetDurationNote().GetValue()), "Whole");
             EXPECT_EQ(s.GetDurationNoteMultiplier().GetIntValue(), 1);
             EXPECT_EQ(s.GetCrossfadeNoteMultiplier().GetIntValue(), 1);
             EXPECT_EQ(s.GetProbability().GetIntValue(), 100);
             EXPECT_EQ(s.GetStepTypeValue(), TimingStep::kNote);
         }},
        {"multiplier 40 is 32", [](Message& m) { m.mutable_step_duration_multiplier()->set_value(40); },
         [](TimingStep& s) { EXPECT_EQ(s.GetDurationNoteMultiplier().GetIntValue(), 32); }},
        {"a stored Off duration is 1/32 triplet",
         [](Message& m) { m.mutable_step_tempo_duration()->set_value(ZarnProtocolMessage::NOTE_LENGTH_OFF); },
         [](TimingStep& s) { EXPECT_EQ(s.GetDurationNote().GetIntValue(), 1); }},
        {"a note number the table lacks is 1/32", [](Message& m) { m.mutable_step_tempo_duration()->set_value(12); },
         [](TimingStep& s) { EXPECT_EQ(s.GetDurationNote().GetIntValue(), 3); }},
        {"the crossfade note keeps Off",
         [](Message& m) { m.mutable_crossfade_tempo_duration()->set_value(ZarnProtocolMessage::NOTE_LENGTH_OFF); },
         [](TimingStep& s) { EXPECT_EQ(s.GetCrossfadeNote().GetIntValue(), 0); }},
        {"step type 3 is Gate", [](Message& m) { m.set_step_type(ZarnProtocolMessage::STEP_TYPE_GATE); },
         [](TimingStep& s) { EXPECT_EQ(s.GetStepTypeValue(), TimingStep::kGate); }},
        {"step type 2 is Gate", [](Message& m) { m.set_step_type(static_cast<ZarnProtocolMessage::StepType>(2)); },
         [](TimingStep& s) { EXPECT_EQ(s.GetStepTypeValue(), TimingStep::kGate); }},
        {"step type -1 is Note", [](Message& m) { m.set_step_type(static_cast<ZarnProtocolMessage::StepType>(-1)); },
         [](TimingStep& s) { EXPECT_EQ(s.GetStepTypeValue(), TimingStep::kNote); }},
        {"probability 37.6 is 38", [](Message& m) { m.mutable_probability_unsigned_percent()->set_value(37.6f); },
         [](TimingStep& s) { EXPECT_EQ(s.GetProbability().GetIntValue(), 38); }},
        {"fade shapes", [](Message& m) {
             m.mutable_fade_in_shape()->set_value(-40);
             m.mutable_fade_out_shape()->set_value(70);
         },
         [](TimingStep& s) {
             EXPECT_EQ(s.GetFadeInShape().GetIntValue(), -40);
             EXPECT_EQ(s.GetFadeOutShape().GetIntValue(), 70);
         }},
    };
    // Each case reads into a step of its own lane, so no value from an earlier case can make a
    // check pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimingLane owner;
        owner.GetStepList()->CreateChildObjectsDirectly(0, 1);
        TimingStep& step = *owner.GetSteps().GetStepAt(0);
        SetParameter(step.GetProbability(), 100);
        Message message;
        c.fill(message);
        step.ReadFromMessage(message);
        c.check(step);
    }
}

TEST_F(TimingStepTest, WritesTheListPositionAndOnlySeconds)
{
    TimingStep& step = NewStep();
    Message fresh;
    step.WriteToMessage(fresh);
    // The stored number is not the list index: "1/8" is index 9 but is written as 5, and "1/16" is
    // index 6 but is written as 7.
    EXPECT_EQ(fresh.step_tempo_duration().value(), 5);       // "1/8"
    EXPECT_EQ(fresh.crossfade_tempo_duration().value(), 7);  // "1/16"
    EXPECT_FLOAT_EQ(fresh.step_time_duration_seconds().value(), 250.0f / 750.0f);
    EXPECT_FLOAT_EQ(fresh.crossfade_time_duration_seconds().value(), 50.0f / 750.0f);

    Message stored;
    stored.set_step_type(ZarnProtocolMessage::STEP_TYPE_GATE);
    // Both forms are stored with different values. The milliseconds win, 400 ms become 300 blocks,
    // and these are written as 300 ÷ 750 = 0.4 seconds.
    stored.mutable_step_time_duration()->set_value(400);
    stored.mutable_step_time_duration_seconds()->set_value(2.0f);
    step.ReadFromMessage(stored);
    // A new message, so a field found in it can only come from this write and not from the data
    // read before.
    Message written;
    step.WriteToMessage(written);
    // Gate goes out as 2, its position in the list, and the read rules above take 2 as Gate again.
    EXPECT_EQ(static_cast<int>(written.step_type()), 2);
    // The old millisecond fields are read but not written back, so data saved again holds seconds
    // only and the two forms cannot disagree.
    EXPECT_FALSE(written.has_step_time_duration());
    EXPECT_FALSE(written.has_crossfade_time_duration());
    EXPECT_FALSE(written.has_pulse_width_unsigned_percent());
    EXPECT_FLOAT_EQ(written.step_time_duration_seconds().value(), 0.4f);
    EXPECT_TRUE(written.has_probability_unsigned_percent());
    EXPECT_TRUE(written.has_crossfade_tempo_duration());
    // Read without note fields: "Whole" (stored 0).
    EXPECT_EQ(written.step_tempo_duration().value(), 0);
}

} // namespace TimingStepTests
} // namespace Quorvane
