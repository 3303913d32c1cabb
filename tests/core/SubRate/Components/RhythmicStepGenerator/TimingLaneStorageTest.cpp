/*
 * Checks a timing lane's children and starting values, the mapping of its speed to a control
 * position, and how its settings travel to and from the protocol message. One test fills messages
 * case by case and reads each into a lane already holding other values, so fallback, clamping and
 * kept values can be told apart. The last test writes a lane, reads the bytes into a second lane
 * and writes again, then has protoc decode the message against the schema source, which ties field
 * names and units to the .proto file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterControlTaper.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane {
namespace TimingLaneStorageTests {

using Message = ZarnProtocolMessage::TimingLane;
using Testing::SetIndex;
using Testing::SetParameter;

using TestSupport::SourceRoot;

// Keeps a context installed while a test body runs, so the lanes created as locals there are built
// and destroyed inside it.
class TimingLaneStorageTest : public testing::Test {
protected:
    Context mContext;
    // Must stay declared after mContext: it takes that object's address, and reverse destruction
    // order ends the installation before the context goes away.
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(TimingLaneStorageTest, ChildrenAndIdentity)
{
    TimingLane lane;
    const char* names[] = {"Sequence Control", "Step List", "Name", "Mode", "Swing", "Swing Resolution",
                           "XFade Type", "Speed", "Speed Ratio"};
    // Fatal on a mismatch, because the loop below indexes nine children in order.
    ASSERT_EQ(lane.GetNumChildren(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(lane.GetChildObject(i)->GetName(), names[i]);
    EXPECT_EQ(lane.GetNameParameter().GetValue().GetString(), std::string("Timing Lane"));
    // These are the values of a newly built lane, and they differ from what reading an empty
    // message gives: Tempo mode, "1/8" and Time crossfade here, but Time mode, "1/4" and crossfade
    // off in the "absent fields" case of ReadRules. Changing one set does not call for changing
    // the other.
    EXPECT_EQ(lane.GetMode().GetIntValue(), TimingLane::kTempoMode);
    EXPECT_EQ(lane.GetSwingResolution().GetValueAsText(lane.GetSwingResolution().GetValue()), "1/8");
    EXPECT_EQ(lane.GetXFadeType().GetIntValue(), TimingLane::kXFadeTime);
    EXPECT_EQ(lane.GetSpeed().GetIntValue(), 100);
    EXPECT_EQ(lane.GetSpeedRatio().GetValueAsText(lane.GetSpeedRatio().GetValue()), "Normal");
    EXPECT_EQ(lane.GetDatabaseTypes()[0],
              ZarnProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE);
    EXPECT_EQ(lane.GetDatabaseTypes()[1], 0);
    EXPECT_EQ(lane.GetStorageVersion(), 0);
}

TEST_F(TimingLaneStorageTest, SpeedTaperPassesItsFourPoints)
{
    TimingLane lane;
    const ParameterControlTaper* taper = lane.GetSpeed().GetParameterDescriptor()->GetControlTaper();
    ASSERT_NE(taper, nullptr);
    // Values are hundredths of the speed factor. Half of the control's travel covers 1 to 100, the
    // next quarter reaches 1000 and the last quarter 10000, so normal speed sits exactly in the
    // middle.
    const struct {
        int value;
        float position;
    } points[] = {{1, 0.0f}, {100, 0.5f}, {1000, 0.75f}, {10000, 1.0f}};
    for (const auto& point : points)
        EXPECT_NEAR(taper->ConvertValueToControlPosition(ParameterValue(std::int32_t{point.value})), point.position,
                    1e-6f)
            << point.value;
}

TEST_F(TimingLaneStorageTest, ReadRules)
{
    // `fill` prepares the message and `check` examines the lane after the read; the loop below
    // supplies a fresh lane and message for each case.
    struct Case {
        const char* what;
        std::function<void(Message&)> fill;
        std::function<void(TimingLane&)> check;
    };
    const Case cases[] = {
        {"absent fields",
         [](Message&) {},
         [](TimingLane& l) {
             // An absent field generally resets its setting instead of leaving it alone; speed is
             // the exception and keeps the 250 set before the read. The three steps made
             // beforehand are gone too, since the stored list replaces the lane's own.
             EXPECT_EQ(l.GetMode().GetIntValue(), TimingLane::kTimeMode);
             EXPECT_EQ(l.GetSwing().GetIntValue(), 0);
             EXPECT_EQ(l.GetSwingResolution().GetValueAsText(l.GetSwingResolution().GetValue()), "1/4");
             EXPECT_EQ(l.GetXFadeType().GetIntValue(), TimingLane::kXFadeOff);
             EXPECT_EQ(l.GetSpeed().GetIntValue(), 250);  // kept
             EXPECT_EQ(l.GetSpeedRatio().GetIntValue(), TimingLane::kNormalSpeedRatio);
             EXPECT_EQ(l.GetStepCount(), 0);
             EXPECT_TRUE(l.GetSpeed().IsEnabled());
             EXPECT_FALSE(l.GetSwing().IsEnabled());
         }},
        {"numbers outside the tables",
         [](Message& m) {
             m.mutable_speed_ratio()->set_value(12);
             m.mutable_crossfade_type()->set_value(7);
             m.mutable_swing_resolution()->set_value(9);
             m.mutable_mode()->set_value(3);
         },
         [](TimingLane& l) {
             EXPECT_EQ(l.GetSpeedRatio().GetIntValue(), TimingLane::kNormalSpeedRatio);
             // An unknown number need not read like an absent field: crossfade type 7 becomes
             // Time, whereas a message without the field turns the crossfade off.
             EXPECT_EQ(l.GetXFadeType().GetIntValue(), TimingLane::kXFadeTime);
             EXPECT_EQ(l.GetSwingResolution().GetIntValue(), TimingLane::kDefaultSwingResolution);
             EXPECT_EQ(l.GetMode().GetIntValue(), TimingLane::kTimeMode);
         }},
        {"stored values",
         [](Message& m) {
             m.mutable_mode()->set_value(1);
             m.mutable_swing_signed_percent()->set_value(-25.0f);
             m.mutable_swing_resolution()->set_value(3);  // "1/16"
             m.mutable_crossfade_type()->set_value(2);
             // Stored as a factor, held in hundredths: 2.5 reads as 250. The two speed cases that
             // follow hit the limits: 500 would give 50000 and is held to 10000, and 0.001 would
             // give 0.1 and is raised to 1.
             m.mutable_speed_multiplier()->set_value(2.5f);
             m.mutable_speed_ratio()->set_value(8);
             m.set_name("Groove");
         },
         [](TimingLane& l) {
             EXPECT_EQ(l.GetMode().GetIntValue(), TimingLane::kTempoMode);
             EXPECT_EQ(l.GetSwing().GetIntValue(), -25);
             EXPECT_EQ(l.GetSwingResolution().GetValueAsText(l.GetSwingResolution().GetValue()), "1/16");
             EXPECT_EQ(l.GetXFadeType().GetIntValue(), TimingLane::kXFadeTempo);
             EXPECT_EQ(l.GetSpeed().GetIntValue(), 250);
             EXPECT_EQ(l.GetSpeedRatio().GetValueAsText(l.GetSpeedRatio().GetValue()), "2x");
             EXPECT_EQ(l.GetNameParameter().GetValue().GetString(), std::string("Groove"));
             EXPECT_FALSE(l.GetSpeed().IsEnabled());
         }},
        {"speed within 0.01 .. 100",
         [](Message& m) { m.mutable_speed_multiplier()->set_value(500.0f); },
         [](TimingLane& l) { EXPECT_EQ(l.GetSpeed().GetIntValue(), 10000); }},
        {"speed below the range", [](Message& m) { m.mutable_speed_multiplier()->set_value(0.001f); },
         [](TimingLane& l) { EXPECT_EQ(l.GetSpeed().GetIntValue(), 1); }},
        {"70 stored steps read as 64",
         [](Message& m) {
             // The single rest at index 3 shows which 64 steps survive: the list is cut at its
             // end, as dropping six from the front would have lost it.
             for (int i = 0; i < 70; ++i)
                 m.add_steps()->set_step_type(i == 3 ? ZarnProtocolMessage::STEP_TYPE_REST
                                                     : ZarnProtocolMessage::STEP_TYPE_NOTE);
         },
         [](TimingLane& l) {
             EXPECT_EQ(l.GetStepCount(), 64);
             EXPECT_EQ(l.GetSteps().GetStepAt(3)->GetStepTypeValue(), TimingStep::kRest);
             // The steps follow the lane's mode.
             EXPECT_TRUE(l.GetSteps().GetStepAt(63)->GetDurationTime().IsEnabled());
         }},
        {"sequence control after the steps",
         [](Message& m) {
             for (int i = 0; i < 8; ++i)
                 m.add_steps();
             // Indices 6 and 5 lie beyond the three steps the lane has before the read, so they
             // name real steps only once the eight stored ones are in place.
             m.mutable_sequence_control()->mutable_end_step()->set_value(6);
             m.mutable_sequence_control()->mutable_loop_end_step()->set_value(5);
         },
         [](TimingLane& l) {
             EXPECT_EQ(l.GetSequenceControl().GetEndStepIndex()->GetIntValue(), 6);
             EXPECT_EQ(l.GetSequenceControl().GetLoopEndStepIndex().GetIntValue(), 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimingLane lane;
        // Set away from the starting values so that `check` can distinguish a setting that was
        // reset from one that was left untouched.
        SetParameter(lane.GetSpeed(), 250);
        SetParameter(lane.GetSpeedRatio(), 2);
        lane.GetStepList()->CreateChildObjectsDirectly(0, 3);
        Message message;
        c.fill(message);
        lane.ReadFromMessage(message);
        c.check(lane);
    }
}

TEST_F(TimingLaneStorageTest, RoundTripAndSchemaDecode)
{
    TimingLane lane;
    lane.GetStepList()->CreateChildObjectsDirectly(0, 3);
    SetParameter(lane.GetSwing(), 30);
    SetParameter(lane.GetSpeedRatio(), 7);
    SetParameter(lane.GetSteps().GetStepAt(1)->GetStepType(), TimingStep::kGate);
    // The lane is still in Tempo mode, yet the time duration is written as well, as the decoded
    // text below confirms.
    SetParameter(lane.GetSteps().GetStepAt(2)->GetDurationTime(), 375);
    SetIndex(lane.GetSequenceControl().GetEndStepIndex(), 2);
    std::string buffer;
    ASSERT_TRUE(lane.WriteToBuffer(buffer));
    TimingLane copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    std::string again;
    ASSERT_TRUE(copy.WriteToBuffer(again));
    EXPECT_EQ(again, buffer);
    // Equal buffers alone would not reveal a field that writing leaves out both times, so one
    // value is also checked directly.
    EXPECT_EQ(copy.GetSteps().GetStepAt(1)->GetStepTypeValue(), TimingStep::kGate);

    // A buffer that does not parse changes nothing.
    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x0a\xff\xff", 3)));
    // `again` still holds the earlier bytes, so equality also requires the write to replace the
    // string's contents, not append to them.
    ASSERT_TRUE(copy.WriteToBuffer(again));
    EXPECT_EQ(again, buffer);

    Message message;
    lane.WriteToMessage(message);
    // The process id keeps test processes running at the same time from sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("timing-lane-" + std::to_string(::getpid()) + ".bin");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before protoc needs it.
    std::ofstream(file, std::ios::binary) << message.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.TimingLane",
                              "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.proto"},
                             file.string(), false)
            .Transcript();
    std::filesystem::remove(file);
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("  step_type: 2\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("  step_time_duration_seconds {\n    value: 0.5\n"), std::string::npos) << decoded;
    // The leading newline restricts the match to an unindented line, meaning a field of the lane
    // itself and not one nested in a step.
    EXPECT_NE(decoded.find("\nmode {\n  value: 1\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nswing_signed_percent {\n  value: 30\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nswing_resolution {\n  value: 1\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\ncrossfade_type {\n  value: 1\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nspeed_multiplier {\n  value: 1\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nspeed_ratio {\n  value: 7\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("name: \"Timing Lane\""), std::string::npos) << decoded;
    // Searching backwards from position 0 can match only at the very start, so the sequence
    // control has to be printed first.
    EXPECT_EQ(decoded.rfind("sequence_control {\n", 0), 0u) << decoded;
    EXPECT_EQ(decoded.find("pulse_width_unsigned_percent"), std::string::npos) << decoded;
    // The space and brace matter: without them the search would also hit
    // step_time_duration_seconds, which is expected above.
    EXPECT_EQ(decoded.find("step_time_duration {"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("crossfade_time_duration {"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("copied_from_uuid"), std::string::npos) << decoded;
}

} // namespace TimingLaneStorageTests
} // namespace Quorvane
