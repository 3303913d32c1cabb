/*
 * Plays MIDI messages into a performance and checks which tracks receive them, with which key, and
 * which entries stay in the table of active notes. The main fixture sets up four tracks on a rig
 * whose entry object records what reaches each track, so results can be compared as lists of
 * track, status and key. A note-on adds one table entry per track that took it, and the matching
 * note-off uses those entries to find its tracks again. Later tests cover release, pausing, held
 * amounts and the touch pad. The last fixture runs tracks without that recorder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Bank/ActiveNoteTable.h"
#include "Bank/InstrumentTrack.h"
#include "MIDI/ChordWithTrigger.h"
#include "PerformanceSoundingRig.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane::Testing {
namespace PerformanceRoutingTests {

using Notes = std::vector<std::vector<int>>;

// Status bytes of note-on and note-off with channel 0 in the low four bits, which is how the
// recorded messages arrive at the tracks.
constexpr int kOn = 0x90;
constexpr int kOff = 0x80;

// Four tracks: 0 on the global channel, 1 on its own channel 5, 2 on the
// global channel with the key zone 60..72 and the velocity zone 1..64, 3 an
// aux track.
class PerformanceRoutingTest : public PerformanceSoundingRig {
protected:
    // Channels and zones are set before Activate, so each test starts with an active performance
    // that already has its final routing. Track 0 keeps its defaults and therefore takes any key
    // and velocity on the global channel.
    void SetUp() override
    {
        PerformanceSoundingRig::SetUp();
        AddTracks(*performance, {TrackType::Instrument, TrackType::Instrument, TrackType::Instrument, TrackType::Aux});
        UseOwnChannel(TrackAs<InstrumentTrack>(*performance, 1), 5);
        SetZone(TrackAs<InstrumentTrack>(*performance, 2).GetKeyZone(), 60, 72);
        SetZone(TrackAs<InstrumentTrack>(*performance, 2).GetVelocityZone(), 1, 64);
        Activate();
    }
};

TEST_F(PerformanceRoutingTest, EachSourceKindReachesTheTracksOfItsRule)
{
    // An empty list in expected means that no track may receive the note at all.
    struct Case {
        const char* name;
        MidiMessageSource kind;
        MidiMessage message;
        Notes expected;
    };
    const std::vector<Case> cases = {
        // Outside input reaches the tracks of the global channel, whatever
        // the message's channel; the zones of track 2 sort its notes.
        {"external on the global channel", kMidiSourceExternal, NoteOn(0, 62, 50),
         {{0, kOn, 62}, {2, kOn, 62}, {3, kOn, 62}}},
        {"external on channel 5", kMidiSourceExternal, NoteOn(5, 62, 50), {{0, kOn, 62}, {2, kOn, 62}, {3, kOn, 62}}},
        {"local above the velocity zone", kMidiSourceLocal, NoteOn(3, 62, 100), {{0, kOn, 62}, {3, kOn, 62}}},
        {"local below the key zone", kMidiSourceLocal, NoteOn(0, 59, 50), {{0, kOn, 59}, {3, kOn, 59}}},
        // The keyboard path reaches the tracks by their own channel.
        {"keyboard on channel 5", kMidiSourceKeyboard, NoteOn(5, 62, 50), {{1, kOn, 62}}},
        {"keyboard on the global channel", kMidiSourceKeyboard, NoteOn(0, 62, 50),
         {{0, kOn, 62}, {2, kOn, 62}, {3, kOn, 62}}},
        {"keyboard on channel 9", kMidiSourceKeyboard, NoteOn(9, 62, 50), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case recorded, including its note-off, so the list holds this
        // case's note-on messages alone.
        entry.Clear();
        Play(FromKind(c.kind), c.message);
        EXPECT_EQ(entry.Notes(), c.expected);
        for (const auto& received : entry.received)
            EXPECT_EQ(received.message.GetChannel(), 0);  // every note-on goes out on channel 0
        // The same source kind, channel and key are needed to end the note. Without this, entries
        // would pile up from case to case and the final check for an empty table would fail.
        Play(FromKind(c.kind), NoteOff(c.message.GetChannel(), c.message.GetData1()));
    }
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());
}

TEST_F(PerformanceRoutingTest, TranspositionsAddUpAndOutsideInputIsTransposedOnlyWhenItAsks)
{
    SetSystem("Transpose", 2);
    SetSystem("Octave Shift", 1);
    performance->GetTranspose().SetValue(IntValue(-3), Object::DIRECT);
    TrackAs<InstrumentTrack>(*performance, 0).GetOctaveShift().SetValue(IntValue(-1), Object::DIRECT);
    // One octave counts as 12 semitones: 2 + 12 - 3 = 11. The octave shift of track 0 is not part
    // of this total, as it belongs to the track.
    ASSERT_EQ(performance->GetTotalTranspose(), 2 + 12 - 3);

    struct Case {
        const char* name;
        MidiMessageContext context;
        int track0Key;
    };
    // Key 60 becomes 60 + 11 - 12 = 59 where the performance transposition applies. Plain external
    // input skips the 11 but still gets the track's own shift, which gives 48.
    for (const Case& c : {Case{"local", FromKind(kMidiSourceLocal), 60 + 11 - 12},
                          Case{"external asking for it", FromKind(kMidiSourceExternal, true), 60 + 11 - 12},
                          Case{"external", FromKind(kMidiSourceExternal), 60 - 12}}) {
        SCOPED_TRACE(c.name);
        entry.Clear();
        Play(c.context, NoteOn(0, 60, 100));
        // Stops the test before the index below would read an empty list.
        ASSERT_FALSE(entry.received.empty());
        EXPECT_EQ(entry.received[0].track, 0);
        EXPECT_EQ(entry.received[0].message.GetData1(), c.track0Key);
        Play(c.context, NoteOff(0, 60));
    }
}

TEST_F(PerformanceRoutingTest, TheKeyZoneSeesTheNoteWithThePerformanceTransposition)
{
    performance->GetTranspose().SetValue(IntValue(5), Object::DIRECT);
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 56, 50));  // 61 inside 60..72
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 70, 50));  // 75 outside
    // Track 2 takes 61 but not 75, although the played key 70 lies inside its zone. The zone is
    // thus compared after the 5 semitones are added.
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOn, 61}, {2, kOn, 61}, {3, kOn, 61}, {0, kOn, 75}, {3, kOn, 75}}));
    // The table counts one entry for each track and note: three for 61 and two for 75.
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 5u);
}

TEST_F(PerformanceRoutingTest, ANoteOffEndsItsNoteEvenAfterTransposeChanged)
{
    // Velocity 100 lies above the velocity zone of track 2, so just tracks 0 and 3 start the note.
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 60, 100));
    SetSystem("Transpose", 4);
    performance->GetTranspose().SetValue(IntValue(7), Object::DIRECT);
    EXPECT_EQ(performance->GetTotalTranspose(), 11);
    entry.Clear();
    Play(FromKind(kMidiSourceLocal), NoteOff(0, 60, 30));
    // The note-off carries the key that was sent at note-on, 60, and not 60 + 11 = 71. Computing
    // it afresh from the current transposition would leave the old note hanging.
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOff, 60}, {3, kOff, 60}}));
    // The release velocity of the note-off is passed on to the track.
    EXPECT_EQ(entry.received[0].message.GetData2(), 30);
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());

    // The new transposition applies to the next note.
    entry.Clear();
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 60, 100));
    EXPECT_EQ(entry.received[0].message.GetData1(), 71);
}

TEST_F(PerformanceRoutingTest, TwoNoteOnsAndOneNoteOffEndOnlyOneNote)
{
    // Keyboard input on channel 5 reaches track 1 alone, so each note-on adds exactly one entry.
    Play(FromKind(kMidiSourceKeyboard), NoteOn(5, 64, 100));
    Play(FromKind(kMidiSourceKeyboard), NoteOn(5, 64, 90));
    entry.Clear();
    Play(FromKind(kMidiSourceKeyboard), NoteOff(5, 64));
    EXPECT_EQ(entry.Notes(), (Notes{{1, kOff, 64}}));
    // Equal notes are kept as separate entries, and a note-off takes away one of them: 2 - 1 = 1.
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 1u);
    // A note-off of another source or channel ends nothing.
    Play(FromKind(kMidiSourceKeyboard), NoteOff(6, 64));
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 1u);
    Play(FromKind(kMidiSourceKeyboard), NoteOff(5, 64));
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());
    // Since the last Clear, two note-offs on channel 5 went through. The one on channel 6 found no
    // entry and sent nothing.
    EXPECT_EQ(entry.received.size(), 2u);
}

TEST_F(PerformanceRoutingTest, AFadingPerformanceTakesOnlyTheReleaseMessages)
{
    // The note has to sound before the release begins, because a fading performance takes no new
    // note-on and the note-off case needs an entry to end.
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 60, 100));
    performance->BeginRelease();
    ASSERT_NE(performance->GetState(), SstStateMachine::Active);
    entry.Clear();
    struct Case {
        const char* name;
        MidiMessage message;
        bool taken;
    };
    // Accepted are the messages that can end or bend notes still fading: note-off, controllers 64,
    // 66, 120 and 123, and pitch bend. The rest must not reach a track.
    const std::vector<Case> cases = {
        {"note-on", NoteOn(0, 62, 100), false},
        {"note-off", NoteOff(0, 60), true},
        {"damper", Controller(0, 64, 0), true},
        {"sostenuto", Controller(0, 66, 0), true},
        {"all sound off", Controller(0, 120, 0), true},
        {"all notes off", Controller(0, 123, 0), true},
        {"pitch bend", MidiMessage(0xE0, 0, 80), true},
        {"volume", Controller(0, 7, 10), false},
        {"program change", MidiMessage(0xC0, 3), false},
        {"channel pressure", MidiMessage(0xD0, 50), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is not cleared between cases, so a message counts as taken when the list has
        // grown.
        const std::size_t before = entry.received.size();
        Play(FromKind(kMidiSourceLocal), c.message);
        EXPECT_EQ(entry.received.size() > before, c.taken);
    }
}

TEST_F(PerformanceRoutingTest, PolyphonicPressureIsTransposedLikeItsNote)
{
    performance->GetTranspose().SetValue(IntValue(2), Object::DIRECT);
    auto& program = TrackAs<InstrumentTrack>(*performance, 0).GetProgramContainer().GetProgram();
    program.GetTransposeParameter().SetValue(IntValue(3), Object::DIRECT);
    // No note-on comes first, so the pressure message is transposed from the current settings and
    // not from a table entry.
    Play(FromKind(kMidiSourceLocal), MidiMessage(0xA0, 60, 77));
    ASSERT_FALSE(entry.received.empty());
    EXPECT_EQ(entry.received[0].track, 0);
    // The performance adds 2 and the program of track 0 adds 3, so 60 arrives as 65.
    EXPECT_EQ(entry.received[0].message.GetData1(), 65);
    EXPECT_EQ(entry.received[0].message.GetData2(), 77);
}

TEST_F(PerformanceRoutingTest, AllNotesOffEndsTheNotesOfOneChannelAndSource)
{
    // Channel 5 leads to track 1, while the next note on channel 0 leads to tracks 0 and 3. That
    // makes three entries.
    Play(FromKind(kMidiSourceKeyboard), NoteOn(5, 60, 100));
    Play(FromKind(kMidiSourceKeyboard), NoteOn(0, 61, 100));
    entry.Clear();
    performance->AllNotesOff(nullptr, 6);  // channels count from 1 here
    // Channel 6 counted from 1 is the channel 5 used in NoteOn, so the note 60 ends and both
    // entries of 61 stay.
    EXPECT_EQ(entry.Notes(), (Notes{{1, kOff, 60}}));
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 2u);  // 61 on tracks 0 and 3

    // The notes of a replaced track leave no entry behind.
    performance->RemoveTrackNotes(&TrackAs<InstrumentTrack>(*performance, 0));
    // The entry of track 0 is gone and the one of track 3 remains for the same key.
    ASSERT_EQ(performance->GetActiveNotes().GetSize(), 1u);
    EXPECT_EQ(performance->GetActiveNotes()[0].note, 61);
}

TEST_F(PerformanceRoutingTest, AnInactiveTrackTakesNoNoteAndLeavesNoEntry)
{
    // Bit n stands for track n. Key 40 is also below the key zone of track 2, which leaves track 3
    // as the one receiver.
    entry.inactiveTracks = 1u << 0;
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 40, 100));
    EXPECT_EQ(entry.Notes(), (Notes{{3, kOn, 40}}));
    EXPECT_EQ(performance->GetActiveNotes().GetSize(), 1u);
}

TEST_F(PerformanceRoutingTest, AChordPlaysThroughTheRouting)
{
    ChordProcessor::ChordGroup& chords = performance->GetChordProcessor().GetChords();
    ASSERT_EQ(chords.CreateChildObject(-1, 1, Object::DIRECT), 1);
    auto& chord = *static_cast<ChordWithTrigger*>(chords.GetChildObject(0));
    chord.GetTriggerNote().SetValue(IntValue(48), Object::DIRECT);
    for (int note : {60, 64}) {
        // The count before the insertion is the index of the new note, since the child is added at
        // the end.
        const int n = chord.GetNotes().GetNumChildren();
        ASSERT_EQ(chord.GetNotes().CreateChildObject(-1, 1, Object::DIRECT), 1);
        auto& added = *static_cast<ChordWithTrigger::NoteAndVelocity*>(chord.GetNotes().GetChildObject(n));
        added.GetNote().SetValue(IntValue(note), Object::DIRECT);
        added.GetVelocity().SetValue(IntValue(50), Object::DIRECT);
    }
    // Tracks 2 and 3 would take these notes too; switching them off keeps the expected list down
    // to track 0.
    entry.inactiveTracks = (1u << 2) | (1u << 3);
    Play(FromKind(kMidiSourceExternal), NoteOn(0, 48, 100));
    // The trigger key 48 does not sound itself. Both chord notes are sent in its place, and its
    // note-off ends both of them.
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOn, 60}, {0, kOn, 64}}));
    entry.Clear();
    Play(FromKind(kMidiSourceExternal), NoteOff(0, 48));
    EXPECT_EQ(entry.Notes(), (Notes{{0, kOff, 60}, {0, kOff, 64}}));
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());
}

TEST_F(PerformanceRoutingTest, RoutingAllocatesNothing)
{
    // Counting starts after the fixture has been set up, so allocations made while building the
    // tracks are left out.
    AllocationCountingScope counter;
    for (int round = 0; round < 4; ++round) {
        entry.Clear();
        // The 60 keys from 30 to 89 are all held before the first note-off. Tracks 0 and 3 are
        // addressed by each key and track 2 by the 13 keys of its zone, so up to 2 * 60 + 13 = 133
        // notes are asked for at once.
        for (int key = 30; key < 90; ++key)
            Play(FromKind(kMidiSourceLocal), NoteOn(0, key, 50));
        Play(FromKind(kMidiSourceLocal), Controller(0, 1, 64));
        for (int key = 30; key < 90; ++key)
            Play(FromKind(kMidiSourceLocal), NoteOff(0, key));
        // The order is that of the other sounding test below: channel values are latched before
        // the sub-rate step runs.
        performance->LatchChannelValues();
        performance->ProcessSubRate();
        performance->ProcessMixer();
    }
    EXPECT_EQ(counter.GetCount(), 0);
}

TEST_F(PerformanceRoutingTest, ActivationPreparesEveryTrackAndDeactivationEmptiesTheTable)
{
    // The fixture's SetUp has already activated the performance, so preparation can be checked at
    // once. The comparison also fixes the order, from track 0 upwards.
    EXPECT_EQ(entry.prepared, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(performance->GetState(), SstStateMachine::Active);
    Play(FromKind(kMidiSourceLocal), NoteOn(0, 60, 50));
    EXPECT_TRUE(performance->HasStartedNotes());
    performance->DeactivateFromEditThread();
    EXPECT_EQ(entry.deactivated, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(performance->GetState(), SstStateMachine::Inactive);
    EXPECT_TRUE(performance->GetActiveNotes().IsEmpty());
    EXPECT_FALSE(performance->HasStartedNotes());

    // An inactive performance no longer follows the system key shift.
    SetSystem("Transpose", 5);
    // The shift was set after deactivation, so the total stays at 0 instead of becoming 5.
    EXPECT_EQ(performance->GetTotalTranspose(), 0);
}

TEST_F(PerformanceRoutingTest, TheHeldAmountsAreTheTracksSums)
{
    EXPECT_EQ(performance->GetHeldTrackSlots(), 4);
    EXPECT_EQ(performance->GetHeldEffectSlots(), 8);
    EXPECT_EQ(performance->GetHeldPatchSlots(), 12);
    const SstHeldCosts costs = performance->GetHeldCosts();
    EXPECT_EQ(costs.synthesis[0], 4);
    EXPECT_EQ(costs.synthesis[1], 8);
    EXPECT_EQ(costs.mixer, 12);
    // Tracks that are not yet released keep the whole performance from counting as released.
    entry.tracksReleased = false;
    EXPECT_FALSE(performance->IsReleased());
}

TEST_F(PerformanceRoutingTest, APauseStopsVoicesThatNeverEndAndStillRunsTheTask)
{
    // Waiting for the voices to fade would never finish here, so the pause has to end them by
    // stopping the tracks.
    entry.voicesNeverEnd = true;
    bool ran = false;
    performance->PauseSubrateWhileRunningTask([&] {
        ran = true;
        // The count is raised while the task runs and is back at 0 after the call, so the pause is
        // in force exactly around the task.
        EXPECT_EQ(performance->GetPauseCount(), 1);
    });
    EXPECT_TRUE(ran);
    // A track may be asked to release more than once, hence a lower bound; the stops below are
    // counted exactly, one for each of the four tracks.
    EXPECT_GE(entry.releases.size(), 4u);
    for (const auto& [track, forget] : entry.releases)
        EXPECT_FALSE(forget) << track;
    EXPECT_EQ(entry.stops, 4);
    EXPECT_EQ(performance->GetPauseCount(), 0);
}

TEST_F(PerformanceRoutingTest, TheTouchPadPositionIsWrittenAndReadBackWhileSounding)
{
    performance->SetGryzePhysicsPosition(true, 0.25f, 0.75f, 1.0f, -2.0f);
    Performance::GryzePhysicsPosition position;
    ASSERT_TRUE(performance->GetGryzePhysicsPosition(position));
    EXPECT_TRUE(position.padPressed);
    EXPECT_FLOAT_EQ(position.x, 0.25f);
    EXPECT_FLOAT_EQ(position.y, 0.75f);
    // The block holds scaled values: velocity 1.0 is stored as about 0.1333 and position 0.25 as
    // 25. The getter above still returns the position in the range in which it was written.
    EXPECT_FLOAT_EQ(performance->GetTouchPadBlock()->velocityX[1], 0.13333334f);
    EXPECT_FLOAT_EQ(performance->GetTouchPadBlock()->x[2], 25.0f);
    performance->ResetChannelValues();
    // A reset puts x back to 50, the middle of a scale on which 0.25 is 25.
    EXPECT_FLOAT_EQ(performance->GetTouchPadBlock()->x[0], 50.0f);
    performance->DeactivateFromEditThread();
    // Without an active performance there is no position to read, and the call reports that by
    // returning false.
    EXPECT_FALSE(performance->GetGryzePhysicsPosition(position));
}

} // namespace PerformanceRoutingTests
} // namespace Quorvane::Testing

namespace Quorvane::Testing {
namespace PerformanceRoutingTests {

// Uses the plain rig, so its test looks at the sounding data of the tracks themselves and not at
// recorded messages.
class PerformanceWithTracksTest : public PerformanceTestRig {};

TEST_F(PerformanceWithTracksTest, ActivationGivesEveryEnabledTrackSoundingDataAndDeactivationTakesItBack)
{
    AddTracks(*performance, {TrackType::Instrument, TrackType::Instrument});
    // Must come before activation, which is when sounding data is handed to the enabled tracks.
    TrackAs<InstrumentTrack>(*performance, 1).GetEnable().SetValue(IntValue(0), Object::DIRECT);
    performance->ActivateFromEditThread(0, 0);
    EXPECT_NE(TrackAs<InstrumentTrack>(*performance, 0).GetCurrentSoundingData(), nullptr);
    EXPECT_EQ(TrackAs<InstrumentTrack>(*performance, 1).GetCurrentSoundingData(), nullptr);
    // A short note is run through the tracks before deactivation, so the data is taken back after
    // use and not just after activation.
    performance->HandleMidiMessage(MidiMessageContext{}, NoteOn(0, 60, 100));
    performance->LatchChannelValues();
    performance->ProcessSubRate();
    performance->HandleMidiMessage(MidiMessageContext{}, NoteOff(0, 60));
    performance->DeactivateFromEditThread();
    EXPECT_EQ(TrackAs<InstrumentTrack>(*performance, 0).GetCurrentSoundingData(), nullptr);
    EXPECT_EQ(performance->GetState(), SstStateMachine::Inactive);
}

} // namespace PerformanceRoutingTests
} // namespace Quorvane::Testing
