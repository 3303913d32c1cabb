/*
 * Checks the master of the rhythmic step generator: its child parameters and defaults, which
 * duration each timing mode enables, the lengths it reports for each lane, and how it goes to and
 * from its protobuf message. Times are held as whole blocks and stored as seconds at 750 blocks to
 * the second, so 1500 blocks are written as 2. Notes are numbered differently in the parameter and
 * in the message, where parameter 9 is stored as 5. The reading tests first set other values, to
 * see what a read replaces.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Engine/Context/Context.h"
#include "SequenceTestSupport.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane {
namespace RhythmicStepGeneratorMasterControlTests {

using Message = ZarnProtocolMessage::RhythmicStepGeneratorMasterControl;
using Testing::Int;
using Testing::SetIndex;
using Testing::SetParameter;

using TestSupport::SourceRoot;

class RhythmicStepGeneratorMasterControlTest : public testing::Test {
protected:
    // Members are constructed in declaration order and destroyed in reverse, so the context is
    // installed before the master is built and removed after it is gone. Moving the master above
    // these two would build it without this fixture's context.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    RhythmicStepGeneratorMasterControl master;
};

TEST_F(RhythmicStepGeneratorMasterControlTest, ChildrenDefaultsAndIdentity)
{
    const struct {
        const char* name;
        int value;
        const char* text;
    } children[] = {
        {"Name", 0, ""},
        {"Master Mode", 0, "Master Sequence Control Only"},
        {"Master Duration Time", 5000, nullptr},
        {"Master Duration Note", 9, "1/8"},
        {"Master Duration Note Multiplier", 8, "8"},
    };
    ASSERT_EQ(master.GetNumChildren(), 6);
    EXPECT_STREQ(master.GetChildObject(0)->GetName(), "Sequence Control");
    EXPECT_EQ(master.GetChildObject(0), &master.GetSequenceControl());
    for (int i = 0; i < 5; ++i) {
        Object* child = master.GetChildObject(i + 1);
        EXPECT_STREQ(child->GetName(), children[i].name);
        if (i > 0) {
            EXPECT_EQ(child->GetValue().GetAsInt(), children[i].value) << children[i].name;
        }
        if (children[i].text != nullptr) {
            EXPECT_EQ(child->GetValueAsText(child->GetValue()), children[i].text) << children[i].name;
        }
    }
    EXPECT_FALSE(master.GetMasterMode().IsEnabled());
    EXPECT_STREQ(master.GetStorageTypeName(), "RhythmicStepGeneratorMasterControl");
    EXPECT_EQ(master.GetStorageVersion(), 0);
    ASSERT_NE(master.GetDatabaseTypes(), nullptr);
    EXPECT_EQ(master.GetDatabaseTypes()[0], 13);
    EXPECT_EQ(master.GetDatabaseTypes()[1], 0);

    SequenceControl& control = master.GetSequenceControl();
    EXPECT_EQ(control.GetStateIndex(), 6);
    EXPECT_TRUE(control.IsFixedRange());
    EXPECT_EQ(control.GetEndStepIndex()->GetMaximumInt(), 63);
    EXPECT_EQ(control.GetLoopStartStepIndex().GetIntValue(), 0);
    // The note length offers no "Off".
    SetParameter(master.GetDurationNote(), 0);
    // Setting 0 lands on 1, the lowest note length; ReadRules expects the same floor for a stored
    // Off.
    EXPECT_EQ(master.GetDurationNote().GetIntValue(), 1);
}

TEST_F(RhythmicStepGeneratorMasterControlTest, TheTimingModeEnablesItsDuration)
{
    // The third case repeats the first, so tempo mode is also entered from time mode and has to
    // turn its two parameters back on.
    const struct {
        bool tempo;
        bool time, note, multiplier;
    } cases[] = {{true, false, true, true}, {false, true, false, false}, {true, false, true, true}};
    for (const auto& c : cases) {
        master.EnableDurationsForMode(c.tempo);
        EXPECT_EQ(master.GetDurationTime().IsEnabled(), c.time);
        EXPECT_EQ(master.GetDurationNote().IsEnabled(), c.note);
        EXPECT_EQ(master.GetDurationNoteMultiplier().IsEnabled(), c.multiplier);
    }
}

TEST_F(RhythmicStepGeneratorMasterControlTest, MasterDurations)
{
    // The ticks are the note's length times the multiplier: note 9 (1/8) is 12 ticks, so a
    // multiplier of 8 gives 96, and note 24 is 384 ticks, so 32 of them give 12288. The blocks are
    // the duration time unchanged, whatever the note and multiplier.
    const struct {
        int note, multiplier, blocks;
        double ticks;
    } cases[] = {{9, 8, 5000, 96.0}, {1, 1, 1, 2.0}, {24, 32, 90000, 12288.0}, {12, 3, 750, 72.0}};
    for (const auto& c : cases) {
        SetParameter(master.GetDurationNote(), c.note);
        SetParameter(master.GetDurationNoteMultiplier(), c.multiplier);
        SetParameter(master.GetDurationTime(), c.blocks);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_DOUBLE_EQ(master.GetMasterDurationTicks(nullptr, lane), c.ticks) << c.note;
            EXPECT_EQ(master.GetMasterDurationBlocks(nullptr, lane), c.blocks) << c.blocks;
        }
    }
}

TEST_F(RhythmicStepGeneratorMasterControlTest, ReadRules)
{
    struct Case {
        const char* name;
        Message message;
        int mode, blocks, note, multiplier;
    };
    // Builds a message with one field filled, so the other columns of a case show what an absent
    // field reads as: mode 0, 1500 blocks (2 s), note 18 and multiplier 1. These differ from the
    // 5000, 9 and 8 of a new master.
    const auto with = [](auto fill) {
        Message message;
        fill(message);
        return message;
    };
    // Seconds become the nearest block count within 1 to 90000: 1.0013 s is 750.975 blocks and
    // reads as 751, 0.0005 s is 0.375 and is raised to 1, and 200 s would be 150000 and is held at
    // 90000. Modes and notes are translated: message mode 3 gives index 2 while 9 falls back to 0,
    // and message note 5 gives index 9.
    const Case cases[] = {
        {"absent fields", Message(), 0, 1500, 18, 1},
        {"the old millisecond field is not read",
         with([](Message& m) { m.mutable_master_duration_ms()->set_value(3000); }), 0, 1500, 18, 1},
        {"beyond 120 s", with([](Message& m) { m.mutable_master_duration_seconds()->set_value(200.0f); }), 0, 90000,
         18, 1},
        {"below one block", with([](Message& m) { m.mutable_master_duration_seconds()->set_value(0.0005f); }), 0, 1,
         18, 1},
        {"to the nearest block", with([](Message& m) { m.mutable_master_duration_seconds()->set_value(1.0013f); }),
         0, 751, 18, 1},
        {"mode 0", with([](Message& m) { m.mutable_master_mode()->set_value(0); }), 0, 1500, 18, 1},
        {"mode 3", with([](Message& m) { m.mutable_master_mode()->set_value(3); }), 2, 1500, 18, 1},
        {"mode 9", with([](Message& m) { m.mutable_master_mode()->set_value(9); }), 0, 1500, 18, 1},
        {"note Off is raised", with([](Message& m) { m.mutable_master_duration_base_note()->set_value(20); }), 0,
         1500, 1, 1},
        {"note 12 is no note length", with([](Message& m) { m.mutable_master_duration_base_note()->set_value(12); }),
         0, 1500, 3, 1},
        {"note 1/8", with([](Message& m) { m.mutable_master_duration_base_note()->set_value(5); }), 0, 1500, 9, 1},
        {"multiplier 40", with([](Message& m) { m.mutable_master_duration_multiplier()->set_value(40); }), 0, 1500,
         18, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither value is an expected result, so a read that left an absent field alone instead
        // of setting its default would be caught.
        SetParameter(master.GetDurationTime(), 333);
        SetParameter(master.GetDurationNoteMultiplier(), 5);
        master.ReadFromMessage(c.message);
        EXPECT_EQ(master.GetMasterMode().GetIntValue(), c.mode);
        EXPECT_EQ(master.GetDurationTime().GetIntValue(), c.blocks);
        EXPECT_EQ(master.GetDurationNote().GetIntValue(), c.note);
        EXPECT_EQ(master.GetDurationNoteMultiplier().GetIntValue(), c.multiplier);
        Message written;
        master.WriteToMessage(written);
        // The written mode is 2 whether the parameter stands at 0 or at 2, so it cannot be
        // compared with the value read.
        EXPECT_EQ(written.master_mode().value(), 2);
        EXPECT_FALSE(written.has_master_duration_ms());
        EXPECT_FLOAT_EQ(written.master_duration_seconds().value(), static_cast<float>(c.blocks) / 750.0f);
    }
}

TEST_F(RhythmicStepGeneratorMasterControlTest, AStoredPresetReadsBackExactlyOverAnyHeldRange)
{
    RhythmicStepGeneratorMasterControl preset;
    preset.GetNameParameter().SetValue(ParameterValue("Pulse"), Object::DIRECT);
    SequenceControl& stored = preset.GetSequenceControl();
    // Each index is set within those already set: the end, then the start, then the loop end and
    // loop start between them, giving 2 <= 3 <= 4 <= 5.
    SetIndex(stored.GetEndStepIndex(), 5);
    SetIndex(stored.GetStartStepIndex(), 2);
    SetIndex(&stored.GetLoopEndStepIndex(), 4);
    SetIndex(&stored.GetLoopStartStepIndex(), 3);
    SetParameter(stored.GetRandomization(), 1);
    // 2250 blocks are exactly 3 s, so the stored seconds bring no rounding into the byte
    // comparison.
    SetParameter(preset.GetDurationTime(), 2250);
    std::string buffer;
    ASSERT_TRUE(preset.WriteToBuffer(buffer));

    // The generator's master holds a range above the preset's.
    SequenceControl& held = master.GetSequenceControl();
    // The held 30 to 40 lies wholly above the stored 2 to 5. A read that limited each incoming
    // index by one still held, such as the end by the start at 30, would not arrive at the stored
    // range.
    SetIndex(held.GetEndStepIndex(), 40);
    SetIndex(held.GetStartStepIndex(), 30);
    SetIndex(&held.GetLoopEndStepIndex(), 38);
    SetIndex(&held.GetLoopStartStepIndex(), 35);
    ASSERT_TRUE(master.ReadFromBuffer(buffer));
    std::string again;
    ASSERT_TRUE(master.WriteToBuffer(again));
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(held.GetStartStepIndex()->GetIntValue(), 2);
    EXPECT_EQ(held.GetEndStepIndex()->GetIntValue(), 5);

    // A buffer that does not parse changes nothing.
    EXPECT_FALSE(master.ReadFromBuffer(std::string("\x0a\xff\xff", 3)));
    ASSERT_TRUE(master.WriteToBuffer(again));
    EXPECT_EQ(again, buffer);
}

TEST_F(RhythmicStepGeneratorMasterControlTest, AWrittenMessageDecodesWithTheSchemaTool)
{
    master.GetNameParameter().SetValue(ParameterValue("Lane"), Object::DIRECT);
    SetParameter(master.GetMasterMode(), 2);
    SetParameter(master.GetDurationTime(), 1500);
    SetIndex(master.GetSequenceControl().GetEndStepIndex(), 7);
    SetParameter(master.GetSequenceControl().GetLoopRepeatCount(), 101);
    Message message;
    master.WriteToMessage(message);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("master-control-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the tool reads it.
    std::ofstream(file, std::ios::binary) << message.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.RhythmicStepGeneratorMasterControl",
                              "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.proto"},
                             file.string(), false)
            .Transcript();
    std::filesystem::remove(file);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(decoded.rfind("name: \"Lane\"\nmaster_mode {\n  value: 2\n", 0), 0u) << decoded;
    // Neither the note nor the multiplier was set above: the default note 9 is stored as 5, and
    // the default multiplier as 8.
    EXPECT_NE(decoded.find("\nmaster_duration_base_note {\n  value: 5\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nmaster_duration_multiplier {\n  value: 8\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nmaster_sequence_control {\n  start_step {\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("  end_step {\n    value: 7\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("  loop_repeat_count {\n    value: 101\n"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\nmaster_duration_seconds {\n  value: 2\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("master_duration_ms"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("number_of_steps"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("copied_from_uuid"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

} // namespace RhythmicStepGeneratorMasterControlTests
} // namespace Quorvane
