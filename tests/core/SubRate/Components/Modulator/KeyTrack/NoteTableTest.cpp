/*
 * Checks the note table model, which gives each of the 128 notes its own value and puts out the
 * entry of the note a lane plays. Entries are held in hundredths of a percent, so 10000 is an
 * output of 1. A restart looks up its lane at once and records the note; a step looks up again
 * only when a lane's note differs from the recorded one, which is why an edit may stay unseen for
 * a while. Other tests cover lane copies, the list in the stored form and the modulations that
 * hang on the entries.
 */
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTableSubRateParams.h"
#include "SubRate/Modulation/Modulation.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "KeyLaneData.h"

namespace Quorvane {
namespace NoteTableTests {

using Testing::KeyLaneData;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

std::array<float, 4> Lanes(Float4 value)
{
    std::array<float, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

using TestSupport::SourceRoot;

// The message has no note numbers: an element's position in the list is its note.
ZarnProtocolMessage::NoteTable TableOf(int count, float percent)
{
    ZarnProtocolMessage::NoteTable message;
    for (int i = 0; i < count; ++i)
        message.add_table_value_signed_percent()->set_value(percent);
    return message;
}

class NoteTableTest : public testing::Test {
protected:
    // The entries can take modulations as children, and the test that creates some relies on this
    // factory. The body runs after the members are built, so the table already exists here.
    NoteTableTest() { InstallModulationFactory(); }

    // The cast gives access to lastNotes, which the base type of params does not offer; it relies
    // on the block having been made by a NoteTable.
    NoteTableSubRateParams& Params() { return *static_cast<NoteTableSubRateParams*>(params); }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    NoteTable table{nullptr, 1};
    ModulatorParamsStorage storage;
    ModulatorBaseSubRateParams* params = table.CreateSubRateParams(storage.bytes);
    KeyLaneData data;
};

// The octave is the note divided by 12, less 1, and the remainder picks the name with sharps. Note
// 126 is 10 x 12 + 6, which gives F#9.
TEST_F(NoteTableTest, EntriesAreNamedByTheirNotes)
{
    ASSERT_EQ(table.GetNumChildren(), 128);
    const std::pair<int, const char*> names[] = {{0, "C-1"}, {1, "C#-1"}, {11, "B-1"}, {12, "C0"}, {13, "C#0"},
                                                 {60, "C4"}, {69, "A4"},  {70, "A#4"}, {125, "F9"}, {126, "F#9"},
                                                 {127, "G9"}};
    for (const auto& [note, name] : names) {
        EXPECT_STREQ(table.GetChildObject(note)->GetName(), name) << note;
        EXPECT_STREQ(NoteTable::GetEntryName(note), name) << note;
    }
    Object& c4 = *table.FindChildByName("C4");
    EXPECT_EQ(&c4, &table.GetEntry(60));
    EXPECT_TRUE(c4.CanModulate());
    EXPECT_EQ(c4.GetValue().GetAsInt(), 0);
    EXPECT_EQ(c4.GetMinimumValue().GetAsInt(), -10000);
    EXPECT_EQ(c4.GetMaximumValue().GetAsInt(), 10000);
    // The text is in percent, so -1234 reads as -12.34.
    EXPECT_EQ(c4.GetValueAsText(Int(-1234)), "-12.34");
    EXPECT_STREQ(table.GetTypeName(), "Note Table");
    EXPECT_STREQ(table.GetName(), "Note Table");
    EXPECT_EQ(table.GetSourceCategory(), 3);
    EXPECT_EQ(table.GetFixedCost(), 400u);
    EXPECT_STREQ(table.GetStorageTypeName(), "NoteTable");
}

// Entries divide by 10000: 5000 gives 0.5, -10000 gives -1 and the smallest step, 1, gives 0.0001.
// Note 100 is left unedited and stays at 0.
TEST_F(NoteTableTest, ANewTableGivesZeroAndAnEntryItsFraction)
{
    data.SetNotes({0, 60, 100, 127});
    for (int lane = 0; lane < 4; ++lane)
        table.RestartLane(data, *params, lane);
    EXPECT_EQ(Lanes(params->GetValue(0)), (std::array<float, 4>{0, 0, 0, 0}));

    table.GetEntry(60).SetValue(Int(5000), Object::DIRECT);
    table.GetEntry(127).SetValue(Int(-10000), Object::DIRECT);
    table.GetEntry(0).SetValue(Int(1), Object::DIRECT);
    // The lanes are restarted a second time because a restart looks the entry up again even when
    // the note is the same.
    for (int lane = 0; lane < 4; ++lane)
        table.RestartLane(data, *params, lane);
    const std::array<float, 4> values = Lanes(params->GetValue(0));
    EXPECT_FLOAT_EQ(values[0], 0.0001f);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[2], 0.0f);
    EXPECT_FLOAT_EQ(values[3], -1.0f);
    EXPECT_EQ(Lanes(params->GetCompanion(0)), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Params().lastNotes[1], 60);
}

// The note is cut to its low byte first and then limited to 127, so that it is always a valid
// index. 256 + 4 becomes 4 and reads entry 4, while 200 stays 200 after the cut and reads entry
// 127.
TEST_F(NoteTableTest, ARestartReadsTheLowByteOfTheNoteAndTopsItAt127)
{
    table.GetEntry(127).SetValue(Int(7000), Object::DIRECT);
    table.GetEntry(4).SetValue(Int(-300), Object::DIRECT);
    const std::pair<int, float> cases[] = {{127, 0.7f}, {200, 0.7f}, {255, 0.7f}, {256 + 4, -0.03f}, {4, -0.03f}};
    for (const auto& [note, expected] : cases) {
        // Lane 0 to 3 get the raw number, including values that are no MIDI notes.
        data.notes = {note, note, note, note};
        table.RestartLane(data, *params, 3);
        EXPECT_FLOAT_EQ(params->outputs[0].value[3], expected) << note;
        // The recorded note has to be the limited one.
        EXPECT_LE(Params().lastNotes[3], 127) << note;
    }
}

// One changed note makes the step look up every lane of the mask, not just the lane that changed.
// Lane 0 therefore shows its earlier edit of 2500 as 0.25 although its own note is still 60.
TEST_F(NoteTableTest, EditsShowOnlyAtARestartOrANoteChangeOfTheVector)
{
    data.SetNotes({60, 62, 64, 65});
    // This restart records the notes 60, 62, 64 and 65 while the entries are still 0, so the edits
    // that follow are not yet in the outputs.
    for (int lane = 0; lane < 4; ++lane)
        table.RestartLane(data, *params, lane);
    table.GetEntry(60).SetValue(Int(2500), Object::DIRECT);
    table.GetEntry(64).SetValue(Int(-2500), Object::DIRECT);

    const Float4 all = LaneMaskFromBits(0xF);
    table.ProcessSubRate(data, *params, all);
    EXPECT_EQ(Lanes(params->GetValue(0)), (std::array<float, 4>{0, 0, 0, 0}));  // same notes: no lookup

    // Lane 1 changes its note: the lanes of the mask are looked up again,
    // the others put out 0.
    data.notes[1] = 63;
    {
        Testing::AllocationCountingScope counting;
        table.ProcessSubRate(data, *params, LaneMaskFromBits(0b0011));
        EXPECT_EQ(counting.GetCount(), 0u);
    }
    // Lane 1 reads entry 63, which is 0. Lane 2 is outside the mask and puts out 0, although entry
    // 64 now holds -2500.
    EXPECT_EQ(Lanes(params->GetValue(0)), (std::array<float, 4>{0.25f, 0, 0, 0}));
    EXPECT_EQ((std::array<int, 4>{Params().lastNotes[0], Params().lastNotes[1], Params().lastNotes[2],
                                  Params().lastNotes[3]}),
              (std::array<int, 4>{60, 63, 64, 65}));
    // Lane 2 is back in the mask but its note matches the recorded one, so its edit still does not
    // show.
    table.ProcessSubRate(data, *params, all);
    EXPECT_EQ(Lanes(params->GetValue(0)), (std::array<float, 4>{0.25f, 0, 0, 0}));  // nothing changed since

    // A restart looks its lane up at once.
    table.RestartLane(data, *params, 2);
    EXPECT_FLOAT_EQ(params->outputs[0].value[2], -0.25f);
}

// The recorded note has to move with the lane. If it stayed behind, the next step could take the
// copied lane for one with a new note and look everything up again.
TEST_F(NoteTableTest, CopyLaneTakesTheOutputsTheSeedAndTheLastNote)
{
    ModulatorParamsStorage otherStorage;
    auto& other = *static_cast<NoteTableSubRateParams*>(table.CreateSubRateParams(otherStorage.bytes));
    other.outputs[0].value[1] = 0.5f;
    other.seeds[1] = 1234u;
    other.lastNotes[1] = 77;
    // Source lane 1 and target lane 3 differ, so mixing up the two indexes would show; the last
    // check makes sure lane 1 of the target is untouched.
    Params().CopyLane(3, other, 1);
    EXPECT_EQ(Params().outputs[0].value[3], 0.5f);
    EXPECT_EQ(Params().seeds[3], 1234u);
    EXPECT_EQ(Params().lastNotes[3], 77);
    EXPECT_EQ(Params().lastNotes[1], 0);
}

// The entries start at -700, so both an entry that was not cleared and one that was not set would
// be noticed. With 10 elements, notes 0 to 9 read 12.34 percent as 1234 and the rest read 0.
// Elements past the 128th are ignored.
TEST_F(NoteTableTest, ReadingClearsEveryEntryThenSetsThoseTheMessageHolds)
{
    struct Case {
        int elements;
        int setUpTo;  // notes below it read the stored value
    };
    const Case cases[] = {{10, 10}, {0, 0}, {128, 128}, {200, 128}};
    for (const Case& c : cases) {
        for (int note = 0; note < 128; ++note)
            table.GetEntry(note).SetValue(Int(-700), Object::DIRECT);
        table.ReadFromMessage(TableOf(c.elements, 12.34f));
        for (int note = 0; note < 128; ++note)
            ASSERT_EQ(table.GetEntry(note).GetIntValue(), note < c.setUpTo ? 1234 : 0)
                << c.elements << " elements, note " << note;
        ZarnProtocolMessage::NoteTable written;
        table.WriteToMessage(written);
        // Writing does not depend on how many elements were read: it puts out all 128 entries,
        // zeros included.
        EXPECT_EQ(written.table_value_signed_percent_size(), 128) << c.elements;
    }
    // Values beyond the range clip.
    table.ReadFromMessage(TableOf(1, 150.0f));
    EXPECT_EQ(table.GetEntry(0).GetIntValue(), 10000);
}

// An entry that has an element in the message takes everything from it, including an empty
// modulation list. An entry without one only has its value set to 0.
TEST_F(NoteTableTest, EntryModulationsTravelWithTheirEntriesAndSurviveTheClearing)
{
    table.GetEntry(3).CreateChildObject(-1, 1, Object::DIRECT);
    table.GetEntry(100).CreateChildObject(-1, 2, Object::DIRECT);
    ZarnProtocolMessage::NoteTable written;
    table.WriteToMessage(written);
    EXPECT_EQ(written.table_value_signed_percent(3).modulation_list().modulation_size(), 1);
    EXPECT_EQ(written.table_value_signed_percent(100).modulation_list().modulation_size(), 2);

    // Ten elements: entry 3 takes the stored (no) modulations; entry 100 is
    // only set to 0 and keeps its two.
    table.ReadFromMessage(TableOf(10, 1.0f));
    EXPECT_EQ(table.GetEntry(3).GetNumChildren(), 0);
    EXPECT_EQ(table.GetEntry(100).GetNumChildren(), 2);

    // Writing reuses a message's elements and drops those past the 128th.
    ZarnProtocolMessage::NoteTable longer = TableOf(130, 5.0f);
    table.WriteToMessage(longer);
    ASSERT_EQ(longer.table_value_signed_percent_size(), 128);
    // Element 0 holds the 1 percent read above and element 127 the cleared 0, so neither keeps the
    // 5 percent the message had before.
    EXPECT_FLOAT_EQ(longer.table_value_signed_percent(0).value(), 1.0f);
    EXPECT_FLOAT_EQ(longer.table_value_signed_percent(127).value(), 0.0f);
}

// The first entry is nonzero so that the decoded text can be checked from its very start: 1234
// must appear as 12.34 in the first element.
TEST_F(NoteTableTest, TheStoredFormRoundTripsAndDecodesWithTheSchemaTool)
{
    table.GetEntry(0).SetValue(Int(1234), Object::DIRECT);
    table.GetEntry(60).SetValue(Int(-5000), Object::DIRECT);
    std::string buffer;
    ASSERT_TRUE(table.WriteToBuffer(buffer));
    NoteTable copy(nullptr, 1);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    for (int note = 0; note < 128; ++note)
        ASSERT_EQ(copy.GetEntry(note).GetIntValue(), table.GetEntry(note).GetIntValue()) << note;

    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "note-table.bin";
    // The stream is a temporary, so the file is closed before protoc reads it.
    std::ofstream(file, std::ios::binary) << buffer;
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.NoteTable",
                              "SubRate/Components/Modulator/KeyTrack/NoteTable.proto"},
                             file.string(), false)
            .Transcript();
    EXPECT_EQ(decoded.rfind("table_value_signed_percent {\n  value: 12.34\n", 0), 0u) << decoded;
    EXPECT_NE(decoded.find("value: -50\n"), std::string::npos) << decoded;
    std::size_t count = 0;
    // Counts the list elements in the text; each search starts one character past the last match
    // so that it moves on.
    for (std::size_t at = decoded.find("table_value_signed_percent {"); at != std::string::npos;
         at = decoded.find("table_value_signed_percent {", at + 1))
        ++count;
    EXPECT_EQ(count, 128u);
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

} // namespace NoteTableTests
} // namespace Quorvane
