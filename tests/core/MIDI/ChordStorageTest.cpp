/*
 * Checks how chord objects are written to and read from protobuf messages, and what reading must
 * leave alone. Every test runs in ChordStorageTest or a fixture derived from it, so a Context is
 * installed before the objects are built. The usual path sets parameters through the accessors,
 * calls WriteToBuffer, reads the bytes into a second object and writes again. Other tests build a
 * message field by field and pass it straight to Recall, which leaves parsing out of the picture.
 * The remaining ones cover root-note detection and the defaults of a new entry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "MIDI/Chord.h"
#include "MIDI/ChordConsoleLog.h"
#include "MIDI/ChordProcessor.h"
#include "MIDI/ChordWithTrigger.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "MIDI/RelativeNote.h"

namespace Quorvane {
namespace ChordStorageTests {

using ZarnProtocolMessage::ChordWithTrigger_TriggerType;
namespace Msg = ZarnProtocolMessage;

// The explicit std::int32_t fixes the type handed to ParameterValue, so the callers below can pass
// plain int literals.
ParameterValue Int(int v)
{
    return ParameterValue(std::int32_t{v});
}

// The cast is unchecked and the result is dereferenced at once, so index must be below the current
// child count. NoteAt and EntryAt carry the same precondition.
ChordWithTrigger& ChordAt(ChordProcessor& processor, int index)
{
    return *static_cast<ChordWithTrigger*>(processor.GetChords().GetChildObject(index));
}

ChordWithTrigger::NoteAndVelocity& NoteAt(ChordWithTrigger& chord, int index)
{
    return *static_cast<ChordWithTrigger::NoteAndVelocity*>(chord.GetNotes().GetChildObject(index));
}

// A Chord is itself the list of its entries, so there is no GetNotes() step in between as there is
// with ChordWithTrigger.
RelativeNote& EntryAt(Chord& chord, int index)
{
    return *static_cast<RelativeNote*>(chord.GetChildObject(index));
}

// Counts the messages it receives and drops them, so a test can tell how many were sent but not
// which ones.
class NullOutput : public ChordProcessor::Output {
public:
    void Play(const MidiMessageContext&, const MidiMessage&) override { ++count; }
    int count = 0;
};

class ChordStorageTest : public testing::Test {
protected:
    // Three chords: one with a trigger and an advance group, one without a
    // trigger, one without notes; both switches on.
    void Fill(ChordProcessor& processor)
    {
        // CreateChildObject returns the number of children it made. An ASSERT macro returns from
        // the current function, so Fill has to be void, and a failure here leaves Fill without
        // ending the calling test.
        ASSERT_EQ(processor.GetChords().CreateChildObject(-1, 3, Object::DIRECT), 3);
        ChordWithTrigger& first = ChordAt(processor, 0);
        first.GetTriggerNote().SetValue(Int(60), Object::DIRECT);
        first.GetTriggerAdvanceGroup().SetValue(Int(3), Object::DIRECT);
        first.GetNotes().CreateChildObject(-1, 3, Object::DIRECT);
        // Pairs of note and velocity. They include a note of -1 and a velocity of 0, so the round
        // trip shows that both survive instead of being dropped or replaced.
        const int notes[][2] = {{60, 127}, {-1, 20}, {67, 0}};
        for (int i = 0; i < 3; ++i) {
            NoteAt(first, i).GetNote().SetValue(Int(notes[i][0]), Object::DIRECT);
            NoteAt(first, i).GetVelocity().SetValue(Int(notes[i][1]), Object::DIRECT);
        }
        // Trigger note, advance group and velocity stay unset here. The round-trip test relies on
        // that to see what is written for a chord without a trigger. The third chord, index 2, is
        // left as created.
        ChordWithTrigger& second = ChordAt(processor, 1);
        second.GetNotes().CreateChildObject(-1, 1, Object::DIRECT);
        NoteAt(second, 0).GetNote().SetValue(Int(48), Object::DIRECT);
        processor.GetChordMode().SetValue(Int(1), Object::DIRECT);
        processor.GetFixedVelocity().SetValue(Int(1), Object::DIRECT);
    }

    // Members are built in this order and destroyed in reverse, so mContext exists before mInstall
    // receives its address and is still there when mInstall goes away. Objects local to a test
    // body are gone before either of them.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ChordConsoleLog mLog;
};

TEST_F(ChordStorageTest, ProcessorRoundTripGivesEqualMessages)
{
    ChordProcessor original("Chord Processor", &mLog);
    Fill(original);
    std::string first;
    ASSERT_TRUE(original.WriteToBuffer(first));

    ChordProcessor copy("Chord Processor", &mLog);
    ASSERT_TRUE(copy.ReadFromBuffer(first));
    std::string second;
    ASSERT_TRUE(copy.WriteToBuffer(second));
    // Equal bytes show that reading and writing agree, but a field dropped by the writer would be
    // missing from both strings and still compare equal. The value checks below cover that case.
    EXPECT_EQ(first, second);

    ASSERT_EQ(copy.GetChords().GetNumChildren(), 3);
    EXPECT_EQ(ChordAt(copy, 0).GetTriggerNoteValue(), 60);
    EXPECT_EQ(ChordAt(copy, 0).GetTriggerAdvanceGroupValue(), 3);
    EXPECT_EQ(NoteAt(ChordAt(copy, 0), 1).GetNoteValue(), -1);
    EXPECT_EQ(NoteAt(ChordAt(copy, 0), 2).GetVelocityValue(), 0);
    // -1 is how a chord reports that it has no trigger. In the message the same state is
    // TRIGGER_TYPE_OFF with no trigger value, not a stored -1.
    EXPECT_EQ(ChordAt(copy, 1).GetTriggerNoteValue(), -1);
    EXPECT_EQ(ChordAt(copy, 2).GetNotes().GetNumChildren(), 0);
    EXPECT_TRUE(copy.GetChordMode().IsOn());
    EXPECT_TRUE(copy.GetFixedVelocity().IsOn());

    // What was written: the trigger only where there is one.
    Msg::ChordProcessor message;
    ASSERT_TRUE(message.ParseFromString(first));
    ASSERT_EQ(message.chord_size(), 3);
    EXPECT_EQ(message.chord(0).trigger_type(), Msg::ChordWithTrigger::TRIGGER_TYPE_NOTE);
    EXPECT_EQ(message.chord(0).trigger_value().value(), 60);
    EXPECT_EQ(message.chord(0).trigger_advance_group().value(), 3);
    EXPECT_EQ(message.chord(1).trigger_type(), Msg::ChordWithTrigger::TRIGGER_TYPE_OFF);
    EXPECT_FALSE(message.chord(1).has_trigger_value());
    // The advance group is present even though Fill never set one for this chord, unlike the
    // trigger value, which is left out.
    EXPECT_TRUE(message.chord(1).has_trigger_advance_group());
    // For a note inside a chord, -1 is stored as it stands, so it stays distinct from an absent
    // note, which reads as 0.
    EXPECT_EQ(message.chord(0).notes(1).note().value(), -1);
    EXPECT_TRUE(message.enable_chord_mode().value());
    EXPECT_TRUE(message.fixed_velocity().value());
}

TEST_F(ChordStorageTest, SingleChordCopiesOnItsOwn)
{
    ChordProcessor processor("Chord Processor", &mLog);
    Fill(processor);
    std::string buffer;
    ASSERT_TRUE(ChordAt(processor, 0).WriteToBuffer(buffer));
    // Built without a processor around it: a chord's buffer is complete in itself and can be read
    // into a separate object.
    ChordWithTrigger chord("0");
    ASSERT_TRUE(chord.ReadFromBuffer(buffer));
    EXPECT_EQ(chord.GetTriggerNoteValue(), 60);
    ASSERT_EQ(chord.GetNotes().GetNumChildren(), 3);
    EXPECT_EQ(NoteAt(chord, 2).GetNoteValue(), 67);
    EXPECT_STREQ(chord.GetStorageTypeName(), "ChordWithTrigger");
    EXPECT_STREQ(NoteAt(chord, 0).GetStorageTypeName(), "NoteAndVelocity");
}

TEST_F(ChordStorageTest, BufferThatDoesNotParseLeavesTheProcessorAsItWas)
{
    ChordProcessor processor("Chord Processor", &mLog);
    Fill(processor);
    std::string before;
    ASSERT_TRUE(processor.WriteToBuffer(before));
    // The length is given explicitly, so exactly these three bytes are passed. ReadFromBuffer has
    // to report failure before it changes anything, which is checked by writing the processor out
    // before and after.
    EXPECT_FALSE(processor.ReadFromBuffer(std::string("\x1a\x7f\x01", 3)));
    std::string after;
    ASSERT_TRUE(processor.WriteToBuffer(after));
    EXPECT_EQ(before, after);
}

// build fills an empty message; the three numbers are what the chord must report after Recall.
// what is printed when a check fails, to tell the cases apart.
struct ChordReadCase {
    const char* what;
    std::function<void(Msg::ChordWithTrigger&)> build;
    int notes;
    int triggerNote;
    int advanceGroup;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one ChordStorageTest already has.
class ChordReadRulesTest : public ChordStorageTest, public testing::WithParamInterface<ChordReadCase> {};

TEST_P(ChordReadRulesTest, ReadsAsTheRulesSay)
{
    Msg::ChordWithTrigger message;
    GetParam().build(message);
    ChordWithTrigger chord("0");
    // Start from a chord that differs from every expectation.
    chord.GetNotes().CreateChildObject(-1, 5, Object::DIRECT);
    chord.GetTriggerNote().SetValue(Int(99), Object::DIRECT);
    chord.GetTriggerAdvanceGroup().SetValue(Int(4), Object::DIRECT);
    // Recall has to replace the old state: without that, the five notes and trigger 99 set above
    // would show through in the empty-message case, which expects 0 notes and trigger -1.
    chord.Recall(message);
    EXPECT_EQ(chord.GetNotes().GetNumChildren(), GetParam().notes) << GetParam().what;
    EXPECT_EQ(chord.GetTriggerNoteValue(), GetParam().triggerNote) << GetParam().what;
    EXPECT_EQ(chord.GetTriggerAdvanceGroupValue(), GetParam().advanceGroup) << GetParam().what;
}

// Sets type and value together, since a trigger note is read only when both fit. Cases that need
// another type overwrite it afterwards.
void SetNote(Msg::ChordWithTrigger& m, int value)
{
    m.set_trigger_type(Msg::ChordWithTrigger::TRIGGER_TYPE_NOTE);
    m.mutable_trigger_value()->set_value(value);
}

// The type decides whether the trigger value counts. With TRIGGER_TYPE_NOTE an absent value reads
// as 0 and 300 is limited to 127; with another type, or none, the trigger reads as -1 whatever
// value is stored. An absent advance group gives 0 and 9 is limited to 4. Of eleven notes, eight
// are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordReadRulesTest,
    testing::Values(
        ChordReadCase{"empty message", [](Msg::ChordWithTrigger&) {}, 0, -1, 0},
        ChordReadCase{"note trigger", [](Msg::ChordWithTrigger& m) { SetNote(m, 64); }, 0, 64, 0},
        ChordReadCase{"note trigger without value",
                      [](Msg::ChordWithTrigger& m) { m.set_trigger_type(Msg::ChordWithTrigger::TRIGGER_TYPE_NOTE); },
                      0, 0, 0},
        ChordReadCase{"note trigger beyond the keys", [](Msg::ChordWithTrigger& m) { SetNote(m, 300); }, 0, 127, 0},
        ChordReadCase{"control-change trigger",
                      [](Msg::ChordWithTrigger& m) {
                          SetNote(m, 64);
                          // The value 64 stays in the message, so the expected -1 shows that it is
                          // ignored and not merely missing.
                          m.set_trigger_type(Msg::ChordWithTrigger::TRIGGER_TYPE_CC);
                      },
                      0, -1, 0},
        ChordReadCase{"unknown trigger type",
                      [](Msg::ChordWithTrigger& m) {
                          SetNote(m, 64);
                          // The cast puts a number into the field that has no named trigger type.
                          // It must be treated like no trigger, not like a note.
                          m.set_trigger_type(static_cast<ChordWithTrigger_TriggerType>(7));
                      },
                      0, -1, 0},
        ChordReadCase{"value without note type",
                      [](Msg::ChordWithTrigger& m) { m.mutable_trigger_value()->set_value(64); }, 0, -1, 0},
        ChordReadCase{"advance group", [](Msg::ChordWithTrigger& m) { m.mutable_trigger_advance_group()->set_value(2); },
                      0, -1, 2},
        ChordReadCase{"advance group beyond its range",
                      [](Msg::ChordWithTrigger& m) { m.mutable_trigger_advance_group()->set_value(9); }, 0, -1, 4},
        ChordReadCase{"three notes",
                      [](Msg::ChordWithTrigger& m) {
                          for (int i = 0; i < 3; ++i)
                              m.add_notes();
                      },
                      3, -1, 0},
        ChordReadCase{"more than eight notes",
                      [](Msg::ChordWithTrigger& m) {
                          for (int i = 0; i < 11; ++i)
                              m.add_notes()->mutable_note()->set_value(i);
                      },
                      8, -1, 0}));

TEST_F(ChordStorageTest, OnlyTheFirstEightNotesAndChordsAreRead)
{
    Msg::ChordProcessor message;
    for (int c = 0; c < 10; ++c) {
        Msg::ChordWithTrigger* chord = message.add_chord();
        SetNote(*chord, c);
        // 10 * c + n differs for each pair of chord and note, so a misplaced note shows up: chord
        // 7, note 7 must read 77. Chords 8 and 9, and notes 8 and 9 of each chord, must be cut
        // off.
        for (int n = 0; n < 10; ++n)
            chord->add_notes()->mutable_note()->set_value(10 * c + n);
    }
    ChordProcessor processor("Chord Processor", &mLog);
    processor.Recall(message);
    ASSERT_EQ(processor.GetChords().GetNumChildren(), 8);
    for (int c = 0; c < 8; ++c) {
        ChordWithTrigger& chord = ChordAt(processor, c);
        EXPECT_EQ(chord.GetTriggerNoteValue(), c);
        ASSERT_EQ(chord.GetNotes().GetNumChildren(), 8);
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(NoteAt(chord, n).GetNoteValue(), 10 * c + n);
    }
}

TEST_F(ChordStorageTest, AbsentFieldsReadAsStoredZero)
{
    // A processor without a stored message: no chords, both switches off.
    ChordProcessor processor("Chord Processor", &mLog);
    // Filled first, so that Recall has three chords and two switches to reset; on a new processor
    // the checks could pass without it doing anything.
    Fill(processor);
    processor.Recall(Msg::ChordProcessor::default_instance());
    EXPECT_EQ(processor.GetChords().GetNumChildren(), 0);
    EXPECT_FALSE(processor.GetChordMode().IsOn());
    EXPECT_FALSE(processor.GetFixedVelocity().IsOn());

    ChordWithTrigger::NoteAndVelocity note("0");
    note.Recall(Msg::ChordWithTrigger_NoteAndVelocity::default_instance());
    EXPECT_EQ(note.GetNoteValue(), 0);
    EXPECT_EQ(note.GetVelocityValue(), 0);

    // The velocity scale's stored 0 is clipped to its minimum.
    RelativeNote entry("0");
    // A value other than 0, so the 0 expected below has to come from Recall.
    entry.GetNoteOffset().SetValue(Int(7), Object::DIRECT);
    entry.Recall(Msg::RelativeNote::default_instance());
    EXPECT_EQ(entry.GetNoteOffsetValue(), 0);
    // An absent scale does not fall back to the 100 of a new entry: it is read as 0, then raised
    // to 1.
    EXPECT_EQ(entry.GetVelocityScaleValue(), 1);
}

TEST_F(ChordStorageTest, RecallKeepsTheChordIndexesAndTheSoundingTable)
{
    ChordProcessor processor("Chord Processor", &mLog);
    Fill(processor);
    NullOutput output;
    const MidiMessageContext source;
    // Key 60 is the trigger of the first chord. That chord holds three entries, one of them with
    // note -1, and two messages are expected.
    ASSERT_TRUE(processor.ProcessNoteMessage(nullptr, source, MidiMessage(0x90, 60, 100), output));
    EXPECT_EQ(output.count, 2);
    // This empties the chord list while key 60 is still held. The indexes must stay at 0 although
    // no chord is left at that position.
    processor.Recall(Msg::ChordProcessor::default_instance());
    EXPECT_EQ(processor.GetLastTriggeredChordIndex(), 0);
    EXPECT_EQ(processor.GetCurrentChordIndex(), 0);
    // The key still turns off the two notes it played.
    EXPECT_FALSE(processor.ProcessNoteMessage(nullptr, source, MidiMessage(0x80, 60, 0), output));
    // Two more messages, 2 + 2 = 4. The chord is already gone, so the notes to turn off have to
    // come from what was kept when the key went down; clearing that in Recall would leave them
    // sounding.
    EXPECT_EQ(output.count, 4);
}

TEST_F(ChordStorageTest, ProgramChordRoundTripAndRecallReplacesEntries)
{
    Chord chord("Chord");
    const int entries[][2] = {{-12, 50}, {0, 100}, {7, 200}, {36, 1}};
    ASSERT_EQ(chord.CreateChildObject(-1, 4, Object::DIRECT), 4);
    for (int i = 0; i < 4; ++i) {
        EntryAt(chord, i).GetNoteOffset().SetValue(Int(entries[i][0]), Object::DIRECT);
        EntryAt(chord, i).GetVelocityScale().SetValue(Int(entries[i][1]), Object::DIRECT);
    }
    // Children are named after their position counted from 0, so the fourth is "3".
    EXPECT_STREQ(EntryAt(chord, 3).GetName(), "3");
    std::string first;
    ASSERT_TRUE(chord.WriteToBuffer(first));
    Msg::Chord message;
    ASSERT_TRUE(message.ParseFromString(first));
    ASSERT_EQ(message.note_size(), 4);
    EXPECT_EQ(message.note(0).note_offset().value(), -12);
    EXPECT_FLOAT_EQ(message.note(0).velocity_scale().value(), 50.0f);

    Chord copy("Chord");
    // Six entries against the four in the buffer: reading must replace them. Appending would give
    // ten, and overwriting in place would leave two behind.
    copy.CreateChildObject(-1, 6, Object::DIRECT);
    ASSERT_TRUE(copy.ReadFromBuffer(first));
    ASSERT_EQ(copy.GetNumChildren(), 4);
    std::string second;
    ASSERT_TRUE(copy.WriteToBuffer(second));
    EXPECT_EQ(first, second);

    // An empty message reads as a chord without notes.
    copy.Recall(Msg::Chord::default_instance());
    EXPECT_EQ(copy.GetNumChildren(), 0);
    EXPECT_STREQ(copy.GetStorageTypeName(), "Chord");
    EXPECT_STREQ(copy.GetChildStorageTypeName(), "RelativeNote");
}

struct RootCase {
    std::vector<int> offsets;
    bool containsRoot;
};

class ChordRootNoteTest : public ChordStorageTest, public testing::WithParamInterface<RootCase> {};

TEST_P(ChordRootNoteTest, RootEntryIsAnOffsetOfZero)
{
    Chord chord("Chord");
    for (int offset : GetParam().offsets) {
        // Taken before the call: -1 appends, so the old count is the index of the new entry. For
        // {0, 7}, the 7 lands at index 1.
        const int index = chord.GetNumChildren();
        ASSERT_EQ(chord.CreateChildObject(-1, 1, Object::DIRECT), 1);
        EntryAt(chord, index).GetNoteOffset().SetValue(Int(offset), Object::DIRECT);
    }
    EXPECT_EQ(chord.ContainsRootNote(), GetParam().containsRoot);
}

// Only an offset of exactly 0 counts, at whatever position. Octaves such as -12 and 12 do not
// count as the root, and a chord without entries has none.
INSTANTIATE_TEST_SUITE_P(Cases, ChordRootNoteTest,
                         testing::Values(RootCase{{0, 7}, true}, RootCase{{4, 7}, false}, RootCase{{}, false},
                                         RootCase{{-12, 12, 0}, true}, RootCase{{-12}, false}));

TEST_F(ChordStorageTest, NewRelativeNoteHasItsChildrenAndDefaults)
{
    RelativeNote entry("0");
    ASSERT_EQ(entry.GetNumChildren(), 2);
    // The order of the two children is part of the check, because they are fetched by index.
    EXPECT_STREQ(entry.GetChildObject(0)->GetName(), "Note Offset");
    EXPECT_STREQ(entry.GetChildObject(1)->GetName(), "Velocity Scale");
    EXPECT_EQ(entry.GetNoteOffsetValue(), 0);
    EXPECT_EQ(entry.GetVelocityScaleValue(), 100);
    // Values set through the parameter are limited as well: -50 becomes -36.
    entry.GetNoteOffset().SetValue(Int(-50), Object::DIRECT);
    EXPECT_EQ(entry.GetNoteOffsetValue(), -36);
}

} // namespace ChordStorageTests
} // namespace Quorvane
