/*
 * Feeds note messages to a ChordProcessor and checks which notes it plays instead, on which
 * channel and at which velocity. A note-on whose key triggers a chord plays that chord; in chord
 * mode any other key plays the current chord moved onto it. The processor remembers what each key
 * played, so that the key's note-off, or its next note-on, turns off those same notes.
 * ProcessNoteMessage returns true when it took the message over and false when the performance
 * should still handle it. The fixture builds chords through the object tree, clears the recorded
 * output before each message and reads the console log where a test needs it.
 */
#include "MIDI/ChordProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Context/Context.h"
#include "MIDI/ChordConsoleLog.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiMessageContext.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

ParameterValue Int(int v)
{
    return ParameterValue(std::int32_t{v});
}

struct NoteEntry {
    int note;
    int velocity;
};

// Records what the processor plays; room is reserved up front so that
// recording allocates nothing.
class RecordingOutput : public ChordProcessor::Output {
public:
    // One message plays at most a handful of notes, so 256 entries are never outgrown between
    // clears.
    RecordingOutput() { played.reserve(256); }
    void Play(const MidiMessageContext& source, const MidiMessage& message) override
    {
        played.push_back({source.kind, message});
    }
    std::vector<std::pair<MidiMessageSource, MidiMessage>> played;
};

// The channel is OR'ed into the low four bits of the status and must be 0 to 15: channel 2 gives
// 0x92.
MidiMessage NoteOn(int channel, int key, int velocity)
{
    return MidiMessage(static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                       static_cast<std::uint8_t>(velocity));
}

MidiMessage NoteOff(int channel, int key)
{
    return MidiMessage(static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0);
}

class ChordProcessorTest : public testing::Test {
protected:
    // Appends a chord and returns it. A trigger of -1 leaves it without a trigger key, a group of
    // 0 keeps it out of the advance groups, and a note of -1 is an "Off" entry that plays nothing.
    ChordWithTrigger& AddChord(int trigger, int group, const std::vector<NoteEntry>& notes)
    {
        ChordProcessor::ChordGroup& chords = mProcessor.GetChords();
        // The child count before the creation is the index the appended chord gets; the notes
        // below are found the same way.
        const int index = chords.GetNumChildren();
        EXPECT_EQ(chords.CreateChildObject(-1, 1, Object::DIRECT), 1);
        auto& chord = *static_cast<ChordWithTrigger*>(chords.GetChildObject(index));
        chord.GetTriggerNote().SetValue(Int(trigger), Object::DIRECT);
        chord.GetTriggerAdvanceGroup().SetValue(Int(group), Object::DIRECT);
        for (const NoteEntry& entry : notes) {
            const int n = chord.GetNotes().GetNumChildren();
            EXPECT_EQ(chord.GetNotes().CreateChildObject(-1, 1, Object::DIRECT), 1);
            auto& note = *static_cast<ChordWithTrigger::NoteAndVelocity*>(chord.GetNotes().GetChildObject(n));
            note.GetNote().SetValue(Int(entry.note), Object::DIRECT);
            note.GetVelocity().SetValue(Int(entry.velocity), Object::DIRECT);
        }
        return chord;
    }

    // Returns whether the processor consumed the message. The output is cleared first, so the
    // checks after a call see only what that one message played.
    bool Process(const MidiMessage& message)
    {
        mOutput.played.clear();
        return mProcessor.ProcessNoteMessage(nullptr, mSource, message, mOutput);
    }

    // The keys of what was played, with the status each was sent with.
    std::vector<std::pair<int, int>> StatusAndKeys() const
    {
        std::vector<std::pair<int, int>> result;
        for (const auto& [kind, message] : mOutput.played)
            result.emplace_back(message.GetStatus(), message.GetData1());
        return result;
    }
    std::vector<int> Keys() const
    {
        std::vector<int> result;
        for (const auto& [kind, message] : mOutput.played)
            result.push_back(message.GetData1());
        return result;
    }
    std::vector<int> Velocities() const
    {
        std::vector<int> result;
        for (const auto& [kind, message] : mOutput.played)
            result.push_back(message.GetData2());
        return result;
    }
    std::vector<std::string> DrainLog()
    {
        std::vector<std::string> lines;
        mLog.Drain([&](const char* text) { lines.emplace_back(text); });
        return lines;
    }

    // The order of these members matters. The context is installed before the processor and its
    // parameters are built, and the log exists before the processor takes its address; destruction
    // runs the other way round, so the processor goes first.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ChordConsoleLog mLog;
    ChordProcessor mProcessor{"Chord Processor", &mLog};
    RecordingOutput mOutput;
    MidiMessageContext mSource{nullptr, kMidiSourceExternal, false, false};
};

TEST_F(ChordProcessorTest, NewProcessorHasItsChildrenInOrderWithDefaults)
{
    ASSERT_EQ(mProcessor.GetNumChildren(), 3);
    EXPECT_STREQ(mProcessor.GetChildObject(0)->GetName(), "Chords");
    EXPECT_STREQ(mProcessor.GetChildObject(1)->GetName(), "Chord Mode");
    EXPECT_STREQ(mProcessor.GetChildObject(2)->GetName(), "Fixed Velocity");
    EXPECT_EQ(mProcessor.GetChords().GetNumChildren(), 0);
    EXPECT_FALSE(mProcessor.GetChordMode().IsOn());
    EXPECT_FALSE(mProcessor.GetFixedVelocity().IsOn());
    // The two indices start differently: nothing has been triggered yet, but chord 0 is already
    // current, so chord mode can play before the first trigger.
    EXPECT_EQ(mProcessor.GetLastTriggeredChordIndex(), -1);
    EXPECT_EQ(mProcessor.GetCurrentChordIndex(), 0);
    EXPECT_STREQ(mProcessor.GetStorageTypeName(), "ChordProcessor");
}

TEST_F(ChordProcessorTest, ChordsAreLimitedToEightNamedByIndex)
{
    ChordProcessor::ChordGroup& chords = mProcessor.GetChords();
    // Asking for more than fits creates as many as there is room for: 8 of 10, and then 0 once the
    // group is full.
    EXPECT_EQ(chords.CreateChildObject(-1, 10, Object::DIRECT), 8);
    EXPECT_EQ(chords.CreateChildObject(-1, 1, Object::DIRECT), 0);
    EXPECT_STREQ(chords.GetChildObject(7)->GetName(), "7");

    auto& chord = *static_cast<ChordWithTrigger*>(chords.GetChildObject(0));
    ASSERT_EQ(chord.GetNumChildren(), 3);
    EXPECT_STREQ(chord.GetChildObject(0)->GetName(), "Notes");
    EXPECT_STREQ(chord.GetChildObject(1)->GetName(), "Trigger Note");
    EXPECT_STREQ(chord.GetChildObject(2)->GetName(), "Trigger Advance Group");
    EXPECT_EQ(chord.GetNotes().CreateChildObject(-1, 9, Object::DIRECT), 8);
    auto& note = *static_cast<ChordWithTrigger::NoteAndVelocity*>(chord.GetNotes().GetChildObject(3));
    EXPECT_STREQ(note.GetName(), "3");
    ASSERT_EQ(note.GetNumChildren(), 2);
    EXPECT_STREQ(note.GetChildObject(0)->GetName(), "Note");
    EXPECT_STREQ(note.GetChildObject(1)->GetName(), "Velocity");
    EXPECT_EQ(note.GetNoteValue(), -1);
    // A stored 127 passes the played velocity on unchanged, as scaling multiplies by stored / 127.
    EXPECT_EQ(note.GetVelocityValue(), 127);
    EXPECT_EQ(note.GetNote().GetValueText(false), "Off");
    EXPECT_EQ(chord.GetTriggerNoteValue(), -1);
    EXPECT_EQ(chord.GetTriggerNote().GetValueText(false), "Off");
    EXPECT_EQ(chord.GetTriggerAdvanceGroupValue(), 0);
    EXPECT_EQ(chord.GetTriggerAdvanceGroup().GetValueText(false), "None");
    // The text is converted back as well, so "Off" and "None" survive a round trip to -1 and 0.
    EXPECT_EQ(chord.GetTriggerNote().ConvertTextToValue("Off").GetAsInt(), -1);
    EXPECT_EQ(chord.GetTriggerAdvanceGroup().ConvertTextToValue("None").GetAsInt(), 0);
}

TEST_F(ChordProcessorTest, TriggerPlaysTheChordAndTheKeysNoteOffReleasesIt)
{
    IntParameter globalChannel;
    BasicParameterDescriptor channels{"Channel", 0, 15, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    // Channel 5 is chosen to differ from channel 2 of the incoming notes, so the statuses show
    // which of the two each message used: 0x92 for the note-ons, 0x85 for the note-offs.
    globalChannel.Initialize("Global Channel", &channels, Int(5), 1);
    mProcessor.SetGlobalChannelParameter(&globalChannel);
    AddChord(60, 0, {{60, 127}, {64, 127}, {67, 127}});

    // The chord contains its own trigger key. The note-on is consumed, so key 60 sounds through
    // the chord and not a second time through the performance.
    EXPECT_TRUE(Process(NoteOn(2, 60, 100)));
    EXPECT_EQ(StatusAndKeys(), (std::vector<std::pair<int, int>>{{0x92, 60}, {0x92, 64}, {0x92, 67}}));
    EXPECT_EQ(Velocities(), (std::vector<int>{100, 100, 100}));
    for (const auto& [kind, message] : mOutput.played)
        EXPECT_EQ(kind, kMidiSourceExternal);

    // The note-off turns the chord off on the global channel and is then
    // the performance's to handle.
    EXPECT_FALSE(Process(NoteOff(2, 60)));
    EXPECT_EQ(StatusAndKeys(), (std::vector<std::pair<int, int>>{{0x85, 60}, {0x85, 64}, {0x85, 67}}));
    EXPECT_EQ(Velocities(), (std::vector<int>{0, 0, 0}));

    // Nothing is held any more.
    EXPECT_FALSE(Process(NoteOff(2, 60)));
    EXPECT_TRUE(mOutput.played.empty());

    EXPECT_EQ(DrainLog(), (std::vector<std::string>{
                              "Chord processor played note 60, triggered by 60\n",
                              "Chord processor played note 64, triggered by 60\n",
                              "Chord processor played note 67, triggered by 60\n",
                              "Chord processor turned off note 60, triggered by 60\n",
                              "Chord processor turned off note 64, triggered by 60\n",
                              "Chord processor turned off note 67, triggered by 60\n",
                          }));
}

TEST_F(ChordProcessorTest, KeysNextNoteOnReleasesItsChordBeforePlayingAgain)
{
    AddChord(60, 0, {{48, 127}, {55, 127}});
    EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
    EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
    // These four come from the second note-on alone, because Process cleared the first one's
    // output. The offs go first; sent after the ons, they would silence the chord just played.
    EXPECT_EQ(StatusAndKeys(), (std::vector<std::pair<int, int>>{{0x80, 48}, {0x80, 55}, {0x90, 48}, {0x90, 55}}));
}

TEST_F(ChordProcessorTest, NoteOnWithVelocityZeroReleasesAndIsNotConsumed)
{
    AddChord(60, 0, {{60, 127}, {64, 127}});
    EXPECT_TRUE(Process(NoteOn(0, 60, 90)));
    // A note-on with velocity 0 is a note-off in MIDI and gets the same treatment: the chord is
    // released and the message passed on.
    EXPECT_FALSE(Process(NoteOn(0, 60, 0)));
    EXPECT_EQ(StatusAndKeys(), (std::vector<std::pair<int, int>>{{0x80, 60}, {0x80, 64}}));
    // A velocity-0 note-on never plays a chord itself.
    EXPECT_FALSE(Process(NoteOn(0, 60, 0)));
    EXPECT_TRUE(mOutput.played.empty());
}

struct GlobalChannelCase {
    // The full status byte expected: 0x80 for a note-off plus the clamped channel.
    int channel;
    int noteOffStatus;
};

class ChordProcessorGlobalChannelTest : public ChordProcessorTest,
                                        public testing::WithParamInterface<GlobalChannelCase> {};

TEST_P(ChordProcessorGlobalChannelTest, NoteOffsGoOutOnTheClampedGlobalChannel)
{
    // The range is wider than the MIDI channels on purpose, so that the parameter itself lets -3
    // and 30 through and the clamping is left to the processor.
    BasicParameterDescriptor wide{"Wide", -5, 40, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    IntParameter globalChannel;
    globalChannel.Initialize("Global Channel", &wide, Int(GetParam().channel), 1);
    mProcessor.SetGlobalChannelParameter(&globalChannel);
    AddChord(60, 0, {{72, 127}});
    ASSERT_TRUE(Process(NoteOn(3, 60, 64)));
    EXPECT_FALSE(Process(NoteOff(3, 60)));
    EXPECT_EQ(StatusAndKeys(), (std::vector<std::pair<int, int>>{{GetParam().noteOffStatus, 72}}));
    // The parameter is local to this test while the processor belongs to the fixture and outlives
    // it, so the pointer is dropped first.
    mProcessor.SetGlobalChannelParameter(nullptr);
}

// Out of range values go to the nearest channel: -3 to 0, which gives 0x80, and 30 to 15, which
// gives 0x8F.
INSTANTIATE_TEST_SUITE_P(Channels, ChordProcessorGlobalChannelTest,
                         testing::Values(GlobalChannelCase{0, 0x80}, GlobalChannelCase{9, 0x89},
                                         GlobalChannelCase{15, 0x8F}, GlobalChannelCase{-3, 0x80},
                                         GlobalChannelCase{30, 0x8F}));

TEST_F(ChordProcessorTest, AdvanceGroupTakesTurnsOnRepeatedTrigger)
{
    AddChord(60, 1, {{60, 127}});
    AddChord(60, 1, {{62, 127}});
    std::vector<int> firstKeys;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
        // The key was released in the round before, so this output holds just the chord's single
        // note-on.
        firstKeys.push_back(mOutput.played.back().second.GetData1());
        EXPECT_FALSE(Process(NoteOff(0, 60)));
    }
    EXPECT_EQ(firstKeys, (std::vector<int>{60, 62, 60, 62, 60}));
}

// Group 0 means no group, so two chords that share both trigger and group 0 do not take turns: the
// search stops at the first.
TEST_F(ChordProcessorTest, WithoutAdvanceGroupEveryTriggerPlaysTheFirstChord)
{
    AddChord(60, 0, {{60, 127}});
    AddChord(60, 0, {{62, 127}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
        EXPECT_EQ(Keys(), (std::vector<int>{60}));
        EXPECT_EQ(mProcessor.GetCurrentChordIndex(), 0);
        EXPECT_FALSE(Process(NoteOff(0, 60)));
    }
}

TEST_F(ChordProcessorTest, AdvanceSkipsOtherGroupsAndChordsWithoutNotesAndWraps)
{
    AddChord(60, 2, {{60, 127}});   // 0
    AddChord(61, 2, {{-1, 127}});   // 1: same group, every note "Off"
    AddChord(62, 3, {{64, 127}});   // 2: another group
    AddChord(63, 2, {{65, 127}});   // 3: same group, another trigger
    const int expected[] = {60, 65, 60, 65};
    // The key stays 60 throughout, so turns are taken by group and not by trigger. After chord 0
    // the search passes chord 1, which has no playable note, and chord 2, which is in group 3, and
    // reaches chord 3 with its note 65. The next press wraps round to chord 0.
    for (int key : expected) {
        EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
        EXPECT_EQ(Keys(), (std::vector<int>{key}));
        EXPECT_FALSE(Process(NoteOff(0, 60)));
    }
    // The last press played chord 3, yet this index is 0: it names the chord whose trigger note
    // matched, not the chord the group advanced to.
    EXPECT_EQ(mProcessor.GetLastTriggeredChordIndex(), 0);
}

TEST_F(ChordProcessorTest, ChordWithoutPlayableNoteIsNotTriggered)
{
    AddChord(60, 0, {{-1, 127}, {-1, 100}});
    AddChord(60, 0, {{70, 127}});
    // The first chord matches the key but has nothing to play, so the search goes on to the second
    // one, which also becomes the current chord.
    EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
    EXPECT_EQ(Keys(), (std::vector<int>{70}));
    EXPECT_EQ(mProcessor.GetCurrentChordIndex(), 1);
}

TEST_F(ChordProcessorTest, UntriggeredKeyIsNotConsumedWithoutChordMode)
{
    AddChord(60, 0, {{60, 127}});
    EXPECT_FALSE(Process(NoteOn(0, 61, 127)));
    EXPECT_TRUE(mOutput.played.empty());
    // Other messages are never touched.
    EXPECT_FALSE(Process(MidiMessage(0xB0, 60, 127)));
    EXPECT_TRUE(mOutput.played.empty());
}

struct TransposeCase {
    std::vector<NoteEntry> chord;
    int key;
    // The keys expected on the output, in the chord's stored order with "Off" entries left out.
    std::vector<int> keys;
};

class ChordProcessorTransposeTest : public ChordProcessorTest, public testing::WithParamInterface<TransposeCase> {};

TEST_P(ChordProcessorTransposeTest, ChordModeMovesTheLowestNoteOntoTheKeyAndFolds)
{
    // No trigger note, so the key cannot match one and has to go through chord mode.
    AddChord(-1, 0, GetParam().chord);
    mProcessor.GetChordMode().SetValue(Int(1), Object::DIRECT);
    EXPECT_TRUE(Process(NoteOn(4, GetParam().key, 127)));
    EXPECT_EQ(Keys(), GetParam().keys);
    for (const auto& [kind, message] : mOutput.played)
        EXPECT_EQ(message.GetStatus(), 0x94);
    // The note-off turns off the notes as they were played.
    EXPECT_FALSE(Process(NoteOff(4, GetParam().key)));
    // The same keys, folded ones included, so the release uses the notes as sent and not the chord
    // as stored.
    EXPECT_EQ(Keys(), GetParam().keys);
}

// The shift is the key minus the chord's lowest playable note. In the first case 62 - 48 = 14
// gives 62, 66 and 69; in the second 50 - 60 = -10 gives 57 and 50. In the last, 127 - 60 = 67
// gives 127, 140 and 157, and the two too high drop by whole octaves to 140 - 24 = 116 and 157 -
// 36 = 121.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordProcessorTransposeTest,
    testing::Values(TransposeCase{{{48, 127}, {52, 127}, {55, 127}}, 62, {62, 66, 69}},
                    // The lowest note need not come first; "Off" notes are skipped.
                    TransposeCase{{{67, 127}, {-1, 127}, {60, 127}}, 50, {57, 50}},
                    TransposeCase{{{60, 127}, {64, 127}}, 0, {0, 4}},
                    // Above 127: the same pitch class in 116..127.
                    TransposeCase{{{60, 127}, {72, 127}}, 127, {127, 127}},
                    TransposeCase{{{60, 127}, {73, 127}, {90, 127}}, 127, {127, 116, 121}}));

TEST_F(ChordProcessorTest, ChordModePlaysTheChordTriggeredLast)
{
    AddChord(36, 0, {{60, 127}, {63, 127}});
    AddChord(37, 0, {{60, 127}, {64, 127}});
    mProcessor.GetChordMode().SetValue(Int(1), Object::DIRECT);
    // Nothing has been triggered yet, so chord 0 is used: its notes 60 and 63 move up by 10.
    EXPECT_TRUE(Process(NoteOn(0, 70, 127)));
    EXPECT_EQ(Keys(), (std::vector<int>{70, 73}));
    // A trigger key wins over chord mode. Its chord plays as stored, without transposing, and
    // becomes the current one, so key 72 afterwards plays 72 and 76 and not 72 and 75.
    EXPECT_TRUE(Process(NoteOn(0, 37, 127)));
    EXPECT_EQ(Keys(), (std::vector<int>{60, 64}));
    EXPECT_TRUE(Process(NoteOn(0, 72, 127)));
    EXPECT_EQ(Keys(), (std::vector<int>{72, 76}));
}

TEST_F(ChordProcessorTest, NothingPlayableLeavesTheMessageToThePerformance)
{
    mProcessor.GetChordMode().SetValue(Int(1), Object::DIRECT);
    // No chord at all.
    EXPECT_FALSE(Process(NoteOn(0, 60, 127)));
    // An empty chord, then one whose notes are all "Off".
    AddChord(-1, 0, {});
    EXPECT_FALSE(Process(NoteOn(0, 60, 127)));
    AddChord(-1, 0, {{-1, 127}});
    // Removing the empty chord moves the all "Off" one to index 0, the current index; otherwise
    // the next note would test the empty chord again.
    mProcessor.GetChords().DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_FALSE(Process(NoteOn(0, 60, 127)));
    EXPECT_TRUE(mOutput.played.empty());

    // A current index beyond the list plays nothing until a trigger sets it.
    mProcessor.GetChords().DeleteChildObject(0, 1, Object::DIRECT);
    AddChord(60, 0, {{60, 127}});
    AddChord(61, 0, {{61, 127}});
    EXPECT_TRUE(Process(NoteOn(0, 61, 127)));
    EXPECT_EQ(mProcessor.GetCurrentChordIndex(), 1);
    // Chord 1 is current when it is deleted, so the current index now points past the single chord
    // left. Key 50 plays nothing and is not consumed until key 60 triggers chord 0 and makes it
    // current.
    mProcessor.GetChords().DeleteChildObject(1, 1, Object::DIRECT);
    EXPECT_FALSE(Process(NoteOn(0, 50, 127)));
    EXPECT_TRUE(Process(NoteOn(0, 60, 127)));
    EXPECT_TRUE(Process(NoteOn(0, 50, 127)));
    // Chord 0's note 60 moved down by 10 onto the key.
    EXPECT_EQ(Keys(), (std::vector<int>{50}));
}

struct VelocityCase {
    // Velocity stored with the chord's note; played is that of the incoming key. Without fixed,
    // sent is stored × played / 127 rounded to the nearest whole number; with fixed, it is stored
    // alone.
    int stored;
    int played;
    bool fixed;
    int sent;
};

class ChordProcessorVelocityTest : public ChordProcessorTest, public testing::WithParamInterface<VelocityCase> {};

TEST_P(ChordProcessorVelocityTest, VelocityIsScaledInSinglePrecisionOrFixed)
{
    AddChord(60, 0, {{60, GetParam().stored}});
    mProcessor.GetFixedVelocity().SetValue(Int(GetParam().fixed ? 1 : 0), Object::DIRECT);
    // Consumed even when the result is 0: the note is still sent, with velocity 0, and not left
    // out of the chord.
    EXPECT_TRUE(Process(NoteOn(0, 60, GetParam().played)));
    EXPECT_EQ(Velocities(), (std::vector<int>{GetParam().sent}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChordProcessorVelocityTest,
                         testing::Values(VelocityCase{127, 100, false, 100}, VelocityCase{127, 127, false, 127},
                                         VelocityCase{127, 1, false, 1}, VelocityCase{64, 127, false, 64},
                                         // 100 × 80 / 127 = 62.99..., 1 × 63 / 127 = 0.496...
                                         VelocityCase{100, 80, false, 63}, VelocityCase{1, 63, false, 0},
                                         // 1 × 64 / 127 = 0.5039...: halves and above go up.
                                         VelocityCase{1, 64, false, 1}, VelocityCase{0, 127, false, 0},
                                         // Fixed: the note's own velocity, 0 included.
                                         VelocityCase{90, 10, true, 90}, VelocityCase{0, 100, true, 0},
                                         VelocityCase{127, 1, true, 127}));

// Runs the processor's paths under an allocation counter, as note handling has to stay free of
// heap use. Building the chords beforehand is not counted.
TEST_F(ChordProcessorTest, ProcessingAllocatesNothing)
{
    AddChord(60, 1, {{60, 127}, {64, 100}, {67, 90}});
    AddChord(60, 1, {{62, 127}, {65, 100}, {69, 90}});
    mProcessor.GetChordMode().SetValue(Int(1), Object::DIRECT);
    // One round covers a trigger, its release, the group's advance, transposing, a velocity-0
    // release, a note-off for a held key, and keys near both ends of the range. Key 126 pushes the
    // chord's upper notes past 127, so folding runs too. Keys 1 and 126 are not released within
    // the round, so the next round's note-ons have to release them.
    const MidiMessage messages[] = {NoteOn(0, 60, 100), NoteOff(0, 60), NoteOn(0, 60, 100), NoteOn(0, 72, 50),
                                    NoteOn(0, 72, 0), NoteOff(0, 60), NoteOn(0, 1, 127), NoteOn(0, 126, 127)};
    std::uint64_t allocations = 0;
    {
        Testing::AllocationCountingScope scope;
        for (int round = 0; round < 4; ++round) {
            for (const MidiMessage& message : messages) {
                // Clearing keeps the reserved capacity, so the recorder adds no allocation of its
                // own to the count.
                mOutput.played.clear();
                mProcessor.ProcessNoteMessage(nullptr, mSource, message, mOutput);
            }
        }
        // Read while the scope is still open; the check itself waits until after it, so that
        // nothing the assertion allocates is counted.
        allocations = scope.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    // The log is not drained in between and takes at least 8 × 3 × 4 = 96 lines here. None may be
    // dropped, or the measurement would have missed part of the logging work.
    EXPECT_EQ(mLog.GetDroppedCount(), 0u);
}

} // namespace
} // namespace Quorvane
