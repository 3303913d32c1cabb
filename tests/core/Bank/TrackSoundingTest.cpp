/*
 * Drives real tracks through the sounding side with recording data in place of real ones, and
 * checks which data each kind of MIDI message reaches and who deletes the data. A track has one
 * current data and a list of older ones that still ring out. The usual sequence is Activate,
 * RetireCurrentSoundingData, then Replace, which leaves one older and one current data to compare.
 * Fades advance when sub-rate blocks run, and finished data go when the track is pruned or
 * deactivated. The recorders' counters and flags are read directly, so a reference is good just as
 * long as its track keeps the data.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Preferences/ControlChangeDescriptorTable.h"
#include "TestSupport/AllocationCounter.h"
#include "core/Bank/TrackSoundingRig.h"

namespace Quorvane::Testing {
namespace {

using TrackSoundingTest = TrackSoundingRig;

// The channel counts from 0 and goes into the low four bits of the status byte, so Cc(3, 121, 0)
// starts with 0xB3. A channel above 15 would spill into the message type.
MidiMessage Cc(int channel, int controller, int value)
{
    return MidiMessage(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(controller),
                       static_cast<std::uint8_t>(value));
}

TEST_F(TrackSoundingTest, ResetAllControllersExpandsThroughTheTracksOwnEntryOnItsChannel)
{
    RecordingTrackData& data = Activate(kInstrument);
    TrackOf(kInstrument).HandleMidiMessage(MidiMessageContext{}, Cc(3, 121, 0));

    const std::vector<MidiMessage>& got = data.messages;
    // One reset becomes 249 messages: 118 controllers, the pitch bend, the channel pressure, 128
    // key pressures and the reset itself.
    ASSERT_EQ(got.size(), 118u + 1u + 1u + 128u + 1u);
    const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
    std::size_t at = 0;
    for (int controller = 1; controller <= 119; ++controller) {
        // Controllers 0 and 32 together select the bank in MIDI. The expansion leaves both out, so
        // a reset sends no bank change; 1 to 119 without 32 gives the 118 above.
        if (controller == 32)
            continue;
        // The table holds defaults from 0 to 1, rounded here to the nearest MIDI step: a default
        // of 0.5 gives 63.5 and is sent as 64.
        const auto value = static_cast<int>(std::lround(table.GetEntry(controller).unipolarDefault * 127.0f));
        EXPECT_EQ(got[at], Cc(3, controller, value)) << controller;
        ++at;
    }
    // The low seven bits come first: 0x00 and 0x40 make 0x40 * 128 = 8192, the centre of the bend
    // range.
    EXPECT_EQ(got[at++], MidiMessage(0xE3, 0x00, 0x40));
    EXPECT_EQ(got[at++], MidiMessage(0xD3, 0));
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(got[at++], MidiMessage(0xA3, static_cast<std::uint8_t>(key), 0)) << key;
    // The reset itself comes last, after its expansion.
    EXPECT_EQ(got[at], Cc(3, 121, 0));
}

TEST_F(TrackSoundingTest, AllSoundOffReleasesEveryDataAndModeMessagesEndTheNotesOfTheChannel)
{
    RecordingTrackData& old = Activate(kInstrument);
    // Retiring has to come before Replace. It moves the data to the older list, where it stays
    // alive; Replace deletes whatever the installation hands back, which would otherwise be the
    // data `old` refers to.
    TrackOf(kInstrument).RetireCurrentSoundingData();
    RecordingTrackData& current = Replace(kInstrument);

    TrackOf(kInstrument).HandleMidiMessage(MidiMessageContext{}, Cc(2, 120, 0));
    EXPECT_EQ(old.releasesOfAllNotes, 1);
    EXPECT_EQ(current.releasesOfAllNotes, 1);

    for (int controller = 123; controller <= 127; ++controller)
        TrackOf(kInstrument).HandleMidiMessage(MidiMessageContext{}, Cc(5, controller, 0));
    // Five calls, each for channel 6: the message carries channel 5 counted from 0, and the
    // performance is told it counted from 1. The exact match also shows that controller 120 above
    // made no such call.
    EXPECT_EQ(performance.allNotesOffChannels, std::vector<int>(5, 6));
}

TEST_F(TrackSoundingTest, OlderDataTakeOnlyTheReleaseMessages)
{
    RecordingTrackData& old = Activate(kInstrument);
    TrackOf(kInstrument).RetireCurrentSoundingData();
    RecordingTrackData& current = Replace(kInstrument);

    struct Case {
        MidiMessage message;
        bool reachesOlder;
    };
    // What can end or hold a ringing note reaches the older data: note-offs, the damper (64) and
    // the sostenuto pedal (66), and pitch bend too. A note-on with velocity 0 is a note-off in
    // MIDI, hence the `true` for key 61. New notes, other controllers and pressure stay with the
    // current data.
    const Case cases[] = {
        {MidiMessage(0x90, 60, 100), false}, {MidiMessage(0x80, 60, 0), true},  {MidiMessage(0x90, 61, 0), true},
        {MidiMessage(0xE0, 0, 0x50), true},  {Cc(0, 64, 127), true},             {Cc(0, 66, 127), true},
        {Cc(0, 1, 30), false},               {Cc(0, 7, 100), false},             {MidiMessage(0xD0, 40), false},
        {MidiMessage(0xA0, 60, 40), false},
    };
    for (const Case& c : cases) {
        old.messages.clear();
        current.messages.clear();
        TrackOf(kInstrument).HandleMidiMessage(MidiMessageContext{}, c.message);
        EXPECT_EQ(current.messages.size(), 1u) << int(c.message.GetStatus()) << " " << int(c.message.GetData1());
        EXPECT_EQ(old.messages.size(), c.reachesOlder ? 1u : 0u)
            << int(c.message.GetStatus()) << " " << int(c.message.GetData1());
    }
}

TEST_F(TrackSoundingTest, AnInactiveTrackKeepsItsMessagesToItsChannelValues)
{
    TrackOf(kInstrument).HandleMidiMessage(MidiMessageContext{}, Cc(0, 1, 33));
    EXPECT_EQ(TrackOf(kInstrument).GetTrackChannelValues().GetController(1), 33);
    EXPECT_EQ(TrackOf(kInstrument).GetCurrentSoundingData(), nullptr);
}

// After every retirement at most three older data ring out unhurried; the
// retirement that makes a fourth forces the oldest one out.
TEST_F(TrackSoundingTest, AtMostThreeOlderDataRingOutUnhurried)
{
    struct Case {
        bool released;
        bool startedNotes;
    };
    // Released data hold (or fade quickly) and are taken in the first pass;
    // held data wait and are taken in the second.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        std::vector<RecordingTrackData*> retired;
        RecordingTrackData* data = &Activate(kInstrument);
        for (int n = 1; n <= 7; ++n) {
            // Set before the retirement, so that the track sees the case's flags when it chooses
            // which data to force out.
            data->released = c.released;
            data->startedNotes = c.startedNotes;
            retired.push_back(data);
            TrackOf(kInstrument).RetireCurrentSoundingData();
            data = &Replace(kInstrument);

            const TrackDataList& older = TrackOf(kInstrument).GetOlderSoundingData();
            ASSERT_EQ(older.GetCount(), n);
            int unhurried = 0;
            for (int i = 0; i < older.GetCount(); ++i)
                if (!older.Get(i)->IsRestartPending() && !older.Get(i)->IsKilled())
                    ++unhurried;
            // No block runs and nothing is pruned here, so forced data stay in the list. After the
            // seventh retirement there are seven older data, four of them hurried and three not.
            EXPECT_EQ(unhurried, std::min(n, 3)) << c.released << c.startedNotes << " after " << n;
            if (n == 4) {
                EXPECT_TRUE(retired[0]->IsRestartPending()) << c.released << c.startedNotes;
                EXPECT_EQ(retired[0]->GetState(), SstStateMachine::FadingOut);
                for (int i = 1; i < 4; ++i)
                    EXPECT_FALSE(retired[static_cast<std::size_t>(i)]->IsRestartPending()) << i;
            }
        }
        // Empties the track for the next case, whose first count must be 1 again. The pointers in
        // `retired` are dead from here on.
        DeactivateAll();
    }
}

TEST_F(TrackSoundingTest, PruningDeletesTheFinishedOlderDataOnTheCallingThread)
{
    RecordingTrackData& first = Activate(kInstrument);
    first.startedNotes = false;  // a quick fade
    TrackOf(kInstrument).RetireCurrentSoundingData();
    RecordingTrackData& second = Replace(kInstrument);
    second.released = false;  // still held: rings on
    TrackOf(kInstrument).RetireCurrentSoundingData();
    Replace(kInstrument);
    EXPECT_FALSE(TrackOf(kInstrument).AreAllSoundingDataIdle());

    // A few blocks more than the quick fade needs, so the check does not hang on the exact block
    // in which the fade ends. Finished data stay in the list until the pruning below, which is why
    // `first` can still be read.
    for (int i = 0; i < SstStateMachine::kQuickFadeBlocks + 4; ++i)
        Block();
    ASSERT_EQ(first.GetState(), SstStateMachine::Finished);
    const int before = deleted.load();
    TrackOf(kInstrument).PruneDeadTrackData();
    EXPECT_EQ(deleted.load(), before + 1);
    ASSERT_EQ(TrackOf(kInstrument).GetOlderSoundingData().GetCount(), 1);
    EXPECT_EQ(TrackOf(kInstrument).GetOlderSoundingData().Get(0), &second);

    second.released = true;
    EXPECT_TRUE(TrackOf(kInstrument).AreAllSoundingDataIdle());
}

TEST_F(TrackSoundingTest, DeactivationHandsEveryDataBackAndForgetsTheNotes)
{
    Activate(kInstrument);
    TrackOf(kInstrument).RetireCurrentSoundingData();
    Replace(kInstrument);
    const int before = deleted.load();
    Dynamic(kInstrument).DeactivateEdit(false);
    EXPECT_EQ(deleted.load(), before + 2);
    EXPECT_EQ(TrackOf(kInstrument).GetCurrentSoundingData(), nullptr);
    EXPECT_TRUE(TrackOf(kInstrument).GetOlderSoundingData().IsEmpty());
    EXPECT_EQ(Dynamic(kInstrument).GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(performance.removedTrackNotes, 1);
}

TEST_F(TrackSoundingTest, ResetControllersReachesTheTrackAndEveryData)
{
    RecordingTrackData& old = Activate(kAux);
    TrackOf(kAux).RetireCurrentSoundingData();
    RecordingTrackData& current = Replace(kAux);
    TrackOf(kAux).HandleMidiMessage(MidiMessageContext{}, Cc(0, 1, 99));
    TrackOf(kAux).ResetControllers();
    EXPECT_EQ(TrackOf(kAux).GetTrackChannelValues().GetController(1),
              ChannelValuesPrototype::GetDefault().GetController(1));
    EXPECT_EQ(old.resets, 1);
    EXPECT_EQ(current.resets, 1);
}

TEST_F(TrackSoundingTest, AnOffTrackTakesNoSoundingData)
{
    performance.AddTracks({TrackType::Off});
    Track& off = TrackOf(2);
    RecordingTrackData* data = NewData(2);
    // A refused data comes back to the caller, who still owns it and has to delete it.
    EXPECT_EQ(off.InstallSoundingTrackData(data, 0), data);
    EXPECT_EQ(off.GetCurrentSoundingData(), nullptr);
    delete data;
}

TEST_F(TrackSoundingTest, TheAuxTracksModulatorsAndRackRunWithItsCurrentData)
{
    auto& aux = dynamic_cast<AuxTrack&>(TrackOf(kAux));
    RecordingTrackData& data = Activate(kAux);
    EXPECT_EQ(aux.GetModulators().GetChannelData(), &data.GetCurrentValues());
    EXPECT_TRUE(aux.GetEffectRack().IsActive());
    Dynamic(kAux).DeactivateEdit(false);
    // The modulators point into the data's own values, so the pointer must be gone once
    // deactivation has handed the data back for deletion.
    EXPECT_EQ(aux.GetModulators().GetChannelData(), nullptr);
    EXPECT_FALSE(aux.GetEffectRack().IsActive());
}

// The per-block and MIDI paths of the audio side allocate nothing.
TEST_F(TrackSoundingTest, TheSoundingPathsAllocateNothing)
{
    RecordingTrackData& old = Activate(kInstrument);
    TrackOf(kInstrument).RetireCurrentSoundingData();
    RecordingTrackData& current = Replace(kInstrument);
    RecordingTrackData& aux = Activate(kAux);
    // Room for what the recording data keep.
    for (RecordingTrackData* data : {&old, &current, &aux})
        data->messages.reserve(4096);
    // Counting starts after the setup, which does allocate. By the count in the first test, the
    // reset to controller 121 makes 249 messages, so a recorder takes about 250 a block and 2000
    // in eight blocks, well within the 4096 reserved; otherwise the recorders' own growth would be
    // counted.
    AllocationCountingScope allocations;
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < 2; ++i) {
            Track& track = TrackOf(i);
            Dynamic(i).LatchChannelValues();
            track.HandleMidiMessage(MidiMessageContext{}, MidiMessage(0x90, 60, 100));
            track.HandleMidiMessage(MidiMessageContext{}, MidiMessage(0x80, 60, 0));
            track.HandleMidiMessage(MidiMessageContext{}, Cc(0, 121, 0));
            track.HandleMidiMessage(MidiMessageContext{}, Cc(0, 120, 0));
            Dynamic(i).ProcessArpeggiator();
            Dynamic(i).ProcessMixer();
        }
        context.GetSubrateBlockCount().Advance();
        for (int i = 0; i < 2; ++i)
            Dynamic(i).ProcessSubRate();
    }
    EXPECT_EQ(allocations.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
