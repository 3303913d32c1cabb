/*
 * Feeds MIDI messages to a track's channel values and checks what comes out at block rate:
 * controller, pitch bend and aftertouch values, held notes and gate flags. ProcessMidiMessage
 * records the raw value and sets a target and a smoothing coefficient, and UpdateBlock then moves
 * the current value one step and counts down the delayed flags. Tests about releases also advance
 * the Context's block count, because a note-on in the block of a release is treated differently
 * from a later one. The last tests cover the list of suppressed note-offs and the creation of the
 * shared default prototype from two threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "Bank/MixerParameterChannelValues.h"
#include "Bank/SuppressedMidiEventList.h"
#include "Bank/TrackChannelValues.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/ControlChangeDescriptorTable.h"
#include "MIDI/MidiMessage.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"
#include "System/DeletedAtShutdown.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::AllocationCounter;

MidiMessage NoteOn(int note, int velocity) { return MidiMessage(0x90, note, velocity); }
MidiMessage NoteOff(int note, int velocity = 0) { return MidiMessage(0x80, note, velocity); }
// Controllers go out on channel 4 and the other kinds on channel 1, yet one set hears both, so
// ProcessMidiMessage does not filter by channel.
MidiMessage Controller(int controller, int value) { return MidiMessage(0xB3, controller, value); }
MidiMessage PitchBend(int lsb, int msb) { return MidiMessage(0xE0, lsb, msb); }
MidiMessage ChannelPressure(int value) { return MidiMessage(0xD0, value); }
MidiMessage PolyPressure(int note, int value) { return MidiMessage(0xA0, note, value); }

// Gives a controller's default on the 0 to 127 MIDI scale. Halves round away from zero, so a
// unipolar default of 0.5 gives 63.5 and then 64.
int DefaultOf(int controller)
{
    const float normalised = ControlChangeDescriptorTable::GetInstance().GetEntry(controller).unipolarDefault;
    return static_cast<int>(std::clamp(std::lround(normalised * 127.0f), 0L, 127L));
}

// Entries past heldNoteCount do not count as held, so the copy stops there and a comparison sees
// just the live notes, in their stored order.
std::vector<int> HeldNotes(const ChannelValuesBase& values)
{
    return std::vector<int>(values.heldNotes.begin(), values.heldNotes.begin() + values.heldNoteCount);
}

// A consumer's set on a track, with the engine's block count under the
// test's control.
class ChannelValuesTest : public testing::Test {
protected:
    // The members are already built when this body runs, so a test's first messages fall in a
    // later block than the one mValues was made in.
    ChannelValuesTest() { NextBlock(); }

    void NextBlock() { mContext.GetSubrateBlockCount().Advance(); }

    // The order of these members matters: the context must exist before it is installed, and the
    // track and its values are built while it is installed. Destruction runs in reverse, so the
    // context outlives them all.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ServerObject mTrack{"Track"};
    TrackChannelValues mValues{mTrack};
};

// The last check is in units of 1/65536 semitone counted from note 69, so the default note 60
// gives -9 * 65536 = -589824.
TEST_F(ChannelValuesTest, AFreshSetStartsFromTheDefaultPrototype)
{
    EXPECT_EQ(mValues.lastNote, 60);
    EXPECT_EQ(mValues.lastVelocity, 100);
    EXPECT_EQ(mValues.lastReleaseVelocity, 100);
    EXPECT_EQ(mValues.pitchBend, 0.0f);
    // A coefficient of 1 makes the next UpdateBlock land on the target in one step, so a fresh set
    // has no glide from its starting value.
    EXPECT_EQ(mValues.pitchBendValue.coefficient, 1.0f);
    EXPECT_EQ(mValues.heldNoteCount, 0);
    EXPECT_TRUE(mValues.ReceivesDamper());
    EXPECT_TRUE(mValues.ReceivesOtherControllers());
    for (int controller = 0; controller < 128; ++controller) {
        EXPECT_EQ(mValues.controllerValues[controller], DefaultOf(controller)) << controller;
        EXPECT_EQ(mValues.controllerReceived[controller], 0) << controller;
    }
    // Entry 0 of highResolution follows controller 1, the same pairing as controllerLanes[0].
    EXPECT_EQ(mValues.highResolution[0], DefaultOf(1));
    EXPECT_EQ(mValues.GetSetIndex(), 0);
    EXPECT_EQ(&mValues.GetTrack(), &mTrack);
    EXPECT_EQ(mValues.GetPerformance(), nullptr);
    EXPECT_EQ(mValues.GetLayout(), ModulationSourceData::Layout::kChannelValues);
    // The note queries answer every lane alike.
    EXPECT_EQ(mValues.GetKeyPitches().GetLane(0), (60 - 69) * 65536);
}

// The 14-bit value is msb * 128 + lsb with its centre at 8192. There are 8192 steps below the
// centre but 8191 above it, so the two halves need different divisors for both ends to come out
// exact. For example, 0x20 as MSB is 4096, and (4096 - 8192) / 8192 = -0.5.
TEST_F(ChannelValuesTest, PitchBendReachesBothEndsExactly)
{
    const struct {
        int lsb, msb;
        float target;
    } cases[] = {{0x00, 0x00, -1.0f}, {0x00, 0x40, 0.0f}, {0x7F, 0x7F, 1.0f}, {0x00, 0x20, -0.5f}};
    for (const auto& c : cases) {
        mValues.ProcessMidiMessage(PitchBend(c.lsb, c.msb));
        EXPECT_EQ(mValues.pitchBendValue.target, c.target) << c.lsb << " " << c.msb;
    }
}

// The size of the jump picks one of three coefficients, and the cases sit on both sides of the
// limits. For controllers a jump of 2 is slow, 3 is medium and 4 is fast; for aftertouch 6 is
// still medium and 7 is fast. The direction does not matter, as controller 16 falls from 10 to 7.
TEST_F(ChannelValuesTest, CoefficientsFollowTheJump)
{
    const struct {
        const char* name;
        MidiMessage first;
        MidiMessage second;
        // Null means that the value under test is a controller lane, chosen by the next field.
        ChannelValuesBase::SmoothedValue ChannelValuesBase::*value;
        int lane;  // for the controller lanes
        float coefficient;
    } cases[] = {
        {"CC 1 by 2", Controller(1, 0), Controller(1, 2), nullptr, 0, 0.031744003f},
        {"CC 1 by 3", Controller(1, 0), Controller(1, 3), nullptr, 0, 0.1719f},
        {"CC 1 by 100", Controller(1, 0), Controller(1, 100), nullptr, 0, 0.75f},
        {"CC 16 by 3", Controller(16, 10), Controller(16, 7), nullptr, 1, 0.1719f},
        {"CC 17 by 4", Controller(17, 10), Controller(17, 14), nullptr, 2, 0.75f},
        {"aftertouch by 2", ChannelPressure(0), ChannelPressure(2), &ChannelValuesBase::aftertouchValue, 0,
         0.031744003f},
        {"aftertouch by 6", ChannelPressure(0), ChannelPressure(6), &ChannelValuesBase::aftertouchValue, 0, 0.1719f},
        {"aftertouch by 7", ChannelPressure(0), ChannelPressure(7), &ChannelValuesBase::aftertouchValue, 0, 0.75f},
        // One step of the MSB above the centre is 128 / 8191 of the range.
        {"pitch bend by 0.094", PitchBend(0, 0x40), PitchBend(0, 0x46), &ChannelValuesBase::pitchBendValue, 0,
         0.031744003f},
        {"pitch bend by 0.156", PitchBend(0, 0x40), PitchBend(0, 0x4A), &ChannelValuesBase::pitchBendValue, 0,
         0.1719f},
        {"pitch bend by 0.5", PitchBend(0, 0x40), PitchBend(0, 0x60), &ChannelValuesBase::pitchBendValue, 0, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each case keeps the jump from being measured against the value an earlier
        // case left behind.
        TrackChannelValues values(mTrack);
        // Even at the smallest coefficient, about 0.0317, the 2000 updates that follow shrink the
        // remaining distance by a factor of about e^-64, so the second message starts from a
        // settled value.
        values.ProcessMidiMessage(c.first);
        // Let the first value settle: current = target.
        for (int i = 0; i < 2000; ++i)
            values.UpdateBlock();
        values.ProcessMidiMessage(c.second);
        ChannelValuesBase::SmoothedValue& value =
            c.value != nullptr ? values.*c.value : values.controllerLanes[static_cast<std::size_t>(c.lane)];
        // Read after the second message and before the update. The message moves the target and
        // picks the coefficient, while the current value waits for UpdateBlock.
        const double before = value.current;
        EXPECT_EQ(value.coefficient, c.coefficient);
        values.UpdateBlock();
        // One step covers the coefficient's share of the remaining distance: from 0 to 100 at 0.75
        // gives 75. The float is widened rather than written as a double literal, because 0.1719f
        // and 0.1719 differ by more than this tolerance allows on larger jumps.
        const double expected = before + static_cast<double>(c.coefficient) * (value.target - before);
        EXPECT_NEAR(value.current, expected, 1e-9);
    }

    // From 0: after one block the current value is target x coefficient,
    // and that is what the sources read.
    TrackChannelValues values(mTrack);
    // Puts the lane at rest at 0, so the result does not depend on controller 1's default. The
    // jump of 100 then gives exactly 75, as 0.75 has no rounding error in binary.
    values.controllerLanes[0] = {0.0f, 1.0f, 0.0};
    values.ProcessMidiMessage(Controller(1, 100));
    values.UpdateBlock();
    EXPECT_DOUBLE_EQ(values.controllerLanes[0].current, 100.0 * static_cast<double>(0.75f));
    EXPECT_DOUBLE_EQ(values.highResolution[0], values.controllerLanes[0].current);
    // The raw array already holds the received 100 while the smoothed lane has reached 75.
    EXPECT_EQ(values.controllerValues[1], 100);
    EXPECT_EQ(values.controllerReceived[1], 1);
}

// Here gate follows the held notes, and gatePlusDamper also stays up while the damper is down. The
// release velocity comes from the latest note-off, but lastNote and lastVelocity keep describing
// the latest note-on.
TEST_F(ChannelValuesTest, HeldNotesAndTheGate)
{
    mValues.ProcessMidiMessage(NoteOn(60, 90));
    mValues.ProcessMidiMessage(NoteOn(64, 80));
    mValues.ProcessMidiMessage(NoteOff(60, 30));
    EXPECT_EQ(HeldNotes(mValues), std::vector<int>{64});
    EXPECT_EQ(mValues.lastNote, 64);
    EXPECT_EQ(mValues.lastVelocity, 80);
    EXPECT_EQ(mValues.lastReleaseVelocity, 30);
    // Releasing 60 does not drop the gate, because 64 is still held.
    EXPECT_EQ(mValues.gate, 1);
    EXPECT_EQ(mValues.gatePlusDamper, 1);

    mValues.ProcessMidiMessage(Controller(64, 100));
    mValues.ProcessMidiMessage(NoteOn(64, 0));  // a note-off by velocity 0
    EXPECT_TRUE(HeldNotes(mValues).empty());
    // A note-on with velocity 0 has no release velocity of its own, so 64 is recorded instead of
    // 0.
    EXPECT_EQ(mValues.lastReleaseVelocity, 64);
    EXPECT_EQ(mValues.gate, 0);            // the new-note flag falls
    EXPECT_EQ(mValues.gatePlusDamper, 1);  // the damper holds the gate
    // The damper coming up at 79 releases it.
    mValues.ProcessMidiMessage(Controller(64, 79));
    // Being above the middle of the range is not enough to hold the damper: 79 counts as up here,
    // while 90 holds the gate in ReceiveFlagsTakeTheChosenSetsValues.
    EXPECT_EQ(mValues.gatePlusDamper, 0);
    // The release is stamped with the block in which the damper let go, not with that of the last
    // note-off. Later note-ons can be compared with this stamp.
    EXPECT_EQ(mValues.releaseBlock, mContext.GetBlockCount());

    // A note pressed twice needs two releases.
    mValues.ProcessMidiMessage(NoteOn(50, 90));
    // The second press adds its own entry, giving {50, 50}, and a note-off removes one entry and
    // not every match.
    mValues.ProcessMidiMessage(NoteOn(50, 90));
    mValues.ProcessMidiMessage(NoteOff(50));
    EXPECT_EQ(HeldNotes(mValues), std::vector<int>{50});
    mValues.ProcessMidiMessage(NoteOff(77));  // not held: nothing
    EXPECT_EQ(HeldNotes(mValues), std::vector<int>{50});
}

// The delay is counted in UpdateBlock calls, as the test does not advance the context's block
// count. The flag stays 0 for 15 updates, rises on the 16th and falls at once on release.
TEST_F(ChannelValuesTest, HeldFlagsFollowSixteenBlocksAfterANoteOn)
{
    mValues.ProcessMidiMessage(NoteOn(60, 90));
    EXPECT_EQ(mValues.noteOnTrigger, 0);
    for (int block = 1; block < 16; ++block) {
        mValues.UpdateBlock();
        EXPECT_EQ(mValues.noteOnTrigger, 0) << block;
    }
    mValues.UpdateBlock();
    EXPECT_EQ(mValues.noteOnTrigger, 1);
    EXPECT_EQ(mValues.noteOnTriggerPlusDamper, 1);

    // The damper goes down before the note-off, so it can take over the hold: the plain flag falls
    // and the damper version stays at 1.
    mValues.ProcessMidiMessage(Controller(64, 127));
    mValues.ProcessMidiMessage(NoteOff(60));
    EXPECT_EQ(mValues.noteOnTrigger, 0);
    EXPECT_EQ(mValues.noteOnTriggerPlusDamper, 1);
}

// A reader that samples once per block would see 1 before and 1 after if the new note raised the
// gate at once, and would miss the retrigger. The flags therefore stay at 0 through the first
// update and return with the second.
TEST_F(ChannelValuesTest, AReleaseAndANoteOnInTheSameBlockRestartTheGateTwoBlocksLater)
{
    mValues.ProcessMidiMessage(NoteOn(60, 90));
    mValues.UpdateBlock();
    // Moves the note-off away from the block of the first note-on, so that the release and the
    // note-on of 62 are the pair sharing a block.
    NextBlock();
    mValues.ProcessMidiMessage(NoteOff(60));
    EXPECT_EQ(mValues.gate, 0);
    EXPECT_EQ(mValues.gatePlusDamper, 0);
    mValues.ProcessMidiMessage(NoteOn(62, 90));
    EXPECT_EQ(mValues.gate, 0);
    EXPECT_EQ(mValues.gatePlusDamper, 0);
    mValues.UpdateBlock();
    NextBlock();
    EXPECT_EQ(mValues.gate, 0);
    mValues.UpdateBlock();
    NextBlock();
    EXPECT_EQ(mValues.gate, 1);
    EXPECT_EQ(mValues.gatePlusDamper, 1);

    // In a later block the note-on raises the flags at once.
    mValues.ProcessMidiMessage(NoteOff(62));
    // This advance makes the difference: the release now lies in an earlier block, so the note-on
    // needs no gap.
    NextBlock();
    mValues.ProcessMidiMessage(NoteOn(63, 90));
    EXPECT_EQ(mValues.gate, 1);
    EXPECT_EQ(mValues.gatePlusDamper, 1);
}

// The damper flag governs controller 64 alone. The other flag governs the remaining controllers,
// both kinds of aftertouch, pitch bend and the reset message.
TEST_F(ChannelValuesTest, ReceiveFlagsChooseWhatIsHeard)
{
    const struct {
        const char* name;
        bool damper;
        bool others;
        MidiMessage message;
        bool heard;
    } cases[] = {
        {"CC 7, others off", true, false, Controller(7, 33), false},
        {"CC 7, damper off", false, true, Controller(7, 33), true},
        {"CC 64, damper off", false, true, Controller(64, 127), false},
        {"CC 64, others off", true, false, Controller(64, 127), true},
        {"aftertouch, others off", true, false, ChannelPressure(90), false},
        {"poly aftertouch, others off", true, false, PolyPressure(60, 90), false},
        {"pitch bend, others off", true, false, PitchBend(0x7F, 0x7F), false},
        {"reset all controllers, others off", true, false, Controller(121, 0), false},
        {"pitch bend, all on", true, true, PitchBend(0x7F, 0x7F), true},
    };
    const ChannelValuesPrototype& prototype = ChannelValuesPrototype::GetDefault();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackChannelValues values(mTrack);
        // The prototype serves as both source sets, so the starting values are the same whichever
        // flags are off.
        values.SetReceiveFlags(c.damper, c.others, prototype, prototype);
        // A marker for the reset case. No case sends controller 1, so the target can leave 55 only
        // if the reset restores the lane.
        values.controllerLanes[0].target = 55.0f;
        values.ProcessMidiMessage(c.message);
        const bool changed = values.controllerValues[7] == 33 || values.controllerValues[64] == 127 ||
                             values.aftertouchValue.target == 90.0f || values.polyPressure[60] == 90 ||
                             values.pitchBendValue.target == 1.0f || values.controllerLanes[0].target != 55.0f;
        EXPECT_EQ(changed, c.heard);
        // Notes are always tracked.
        values.ProcessMidiMessage(NoteOn(61, 70));
        EXPECT_EQ(HeldNotes(values), std::vector<int>{61});
    }
}

// The third argument supplies the values of a group that is switched off, and the fourth those of
// a group that is switched on. The two sets differ in both controllers, so a value read back tells
// which set it came from.
TEST_F(ChannelValuesTest, ReceiveFlagsTakeTheChosenSetsValues)
{
    TrackChannelValues live(mTrack);
    live.ProcessMidiMessage(Controller(7, 11));
    live.ProcessMidiMessage(Controller(64, 127));
    TrackChannelValues fallback(mTrack);
    fallback.ProcessMidiMessage(Controller(7, 99));
    fallback.ProcessMidiMessage(Controller(64, 0));

    TrackChannelValues values(mTrack);
    // Others are off, so controller 7 takes 99 from the fallback; the damper is on, so controller
    // 64 takes 127 from the live set.
    values.SetReceiveFlags(true, false, fallback, live);
    EXPECT_EQ(values.controllerValues[7], 99);
    EXPECT_EQ(values.controllerValues[64], 127);
    EXPECT_TRUE(values.ReceivesDamper());
    EXPECT_FALSE(values.ReceivesOtherControllers());
    EXPECT_EQ(values.gatePlusDamper, 1);  // reset with the damper down

    // Following the live controllers again keeps this set's own damper.
    values.ProcessMidiMessage(Controller(64, 90));
    // Only the other controllers change state here, so controller 7 takes the live 11. The damper
    // flag stays on and its own 90 is kept, not replaced by the live 127.
    values.UpdateReceiveFlags(true, true, fallback, live);
    EXPECT_EQ(values.controllerValues[7], 11);
    EXPECT_EQ(values.controllerValues[64], 90);
    // Leaving the live damper takes the fallback's, which is up: released.
    values.ProcessMidiMessage(NoteOn(60, 90));
    values.ProcessMidiMessage(NoteOff(60));
    EXPECT_EQ(values.gatePlusDamper, 1);
    // Copying the fallback's 0 acts like lifting the pedal: no note is held any more, so the gate
    // falls without a MIDI message.
    values.UpdateReceiveFlags(false, true, fallback, live);
    EXPECT_EQ(values.controllerValues[64], 0);
    EXPECT_EQ(values.gatePlusDamper, 0);
}

TEST_F(ChannelValuesTest, ResetAllControllersRestoresThePrototypeAtOnce)
{
    // Picks a value that differs from the default whatever the default is, so that the restore can
    // be seen.
    mValues.ProcessMidiMessage(Controller(7, DefaultOf(7) == 5 ? 6 : 5));
    mValues.ProcessMidiMessage(Controller(1, 120));
    mValues.ProcessMidiMessage(PitchBend(0x7F, 0x7F));
    mValues.ProcessMidiMessage(ChannelPressure(80));
    mValues.ProcessMidiMessage(PolyPressure(60, 70));
    // Lets the current values leave their defaults, so the reset has to restore them as well as
    // the targets.
    mValues.UpdateBlock();
    mValues.ProcessMidiMessage(NoteOn(60, 90));

    // No UpdateBlock follows this message, so the checks below prove that the reset jumps straight
    // to the prototype without gliding.
    mValues.ProcessMidiMessage(Controller(121, 0));
    const ChannelValuesPrototype& prototype = ChannelValuesPrototype::GetDefault();
    for (int controller = 0; controller < 128; ++controller)
        EXPECT_EQ(mValues.controllerValues[controller], prototype.controllerValues[controller]) << controller;
    EXPECT_EQ(mValues.controllerReceived[7], 0);
    EXPECT_EQ(mValues.polyPressure[60], 0);
    EXPECT_EQ(mValues.pitchBendValue.target, 0.0f);
    EXPECT_EQ(mValues.pitchBendValue.coefficient, 1.0f);
    EXPECT_EQ(mValues.pitchBend, 0.0f);
    EXPECT_EQ(mValues.aftertouch, 0.0f);
    EXPECT_EQ(mValues.controllerLanes[0].coefficient, 1.0f);
    EXPECT_EQ(mValues.highResolution[0], static_cast<double>(DefaultOf(1)));
    // Held notes stay.
    EXPECT_EQ(HeldNotes(mValues), std::vector<int>{60});
}

TEST_F(ChannelValuesTest, ProgramChangeAndSystemMessagesChangeNothing)
{
    const MidiMessage messages[] = {MidiMessage(0xC0, 5), MidiMessage(0xF8), MidiMessage(0xFA)};
    for (const MidiMessage& message : messages)
        mValues.ProcessMidiMessage(message);
    EXPECT_EQ(mValues.lastNote, 60);
    for (int controller = 0; controller < 128; ++controller)
        EXPECT_EQ(mValues.controllerReceived[controller], 0);
}

// The messages are built before counting starts, because filling the vector allocates. Counting
// stops before the checks, so that the test framework's own allocations are not included.
TEST_F(ChannelValuesTest, ProcessingAndSmoothingAllocateNothing)
{
    std::vector<MidiMessage> messages;
    // More note-ons than the held-note room, then the other kinds.
    for (int i = 0; i < 300; ++i)
        messages.push_back(NoteOn(i % 128, 90));
    for (int i = 0; i < 300; ++i)
        messages.push_back(NoteOff(i % 128, 40));
    // Steps of 9 run from 0 to 126, so the damper is seen both up and down.
    for (int value = 0; value < 128; value += 9) {
        messages.push_back(Controller(1, value));
        messages.push_back(Controller(64, value));
        messages.push_back(PitchBend(value, value));
        messages.push_back(ChannelPressure(value));
        messages.push_back(PolyPressure(value, value));
    }
    messages.push_back(Controller(121, 0));

    AllocationCounter::MarkCurrentThread(true);
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    for (const MidiMessage& message : messages) {
        mValues.ProcessMidiMessage(message);
        mValues.UpdateBlock();
    }
    AllocationCounter::SetCountingMarkedThreads(false);
    AllocationCounter::MarkCurrentThread(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_LE(mValues.heldNoteCount, ChannelValuesBase::kMaxHeldNotes);
}

// Repeating one note fills the room because duplicates take an entry each. When it is full the
// count stays put and the newest note ends up last; with equal older entries, the test leaves open
// which of them gives way.
TEST_F(ChannelValuesTest, HeldNoteRoomGivesWayToTheNewestNote)
{
    for (int i = 0; i < ChannelValuesBase::kMaxHeldNotes; ++i)
        mValues.ProcessMidiMessage(NoteOn(40, 90));
    mValues.ProcessMidiMessage(NoteOn(41, 90));
    EXPECT_EQ(mValues.heldNoteCount, ChannelValuesBase::kMaxHeldNotes);
    EXPECT_EQ(mValues.heldNotes[ChannelValuesBase::kMaxHeldNotes - 1], 41);
}

// The index tells apart the sets of one track. A TrackChannelValues also reports 0, so the index
// alone does not tell the kind of set.
TEST_F(ChannelValuesTest, MixerParameterSetsKeepTheirIndex)
{
    MixerParameterChannelValues first(mTrack, 0);
    MixerParameterChannelValues second(mTrack, 1);
    EXPECT_EQ(first.GetSetIndex(), 0);
    EXPECT_EQ(second.GetSetIndex(), 1);
    EXPECT_EQ(&second.GetTrack(), &mTrack);
    EXPECT_EQ(second.lastVelocity, 100);
}

TEST(SuppressedMidiEventListTest, HoldsNoteOffsOnceWithinItsRoom)
{
    SuppressedMidiEventList list;
    EXPECT_TRUE(list.IsEmpty());
    const std::size_t capacity = list.GetNoteOffs().capacity();
    EXPECT_GE(capacity, 16u);
    EXPECT_TRUE(list.Append({60, nullptr, kMidiSourceLocal, false}));
    // A duplicate is accepted but not stored twice: true means that the note-off is in the list,
    // not that an entry was added.
    EXPECT_TRUE(list.Append({60, nullptr, kMidiSourceLocal, false}));
    EXPECT_EQ(list.GetNoteOffs().size(), 1u);
    MidiMessageContext context;
    list.SetDamperRelease(context);
    EXPECT_TRUE(list.GetDamperRelease().pending);
    // Clearing drops the damper release together with the note-offs, which leaves the full room
    // for the loop below.
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());

    // Distinct note-offs past the room are refused, never grown into.
    for (std::uintptr_t source = 0; source < 3; ++source) {
        // These are invented addresses with no object behind them, so the list may compare them
        // but must not follow them. Three sources by 128 notes give 384 distinct note-offs.
        const auto* device = reinterpret_cast<const MidiInputDevice*>(source * 0x1000);
        for (int note = 0; note < 128; ++note)
            list.Append({static_cast<std::uint8_t>(note), device, kMidiSourceLocal, false});
    }
    EXPECT_EQ(list.GetNoteOffs().size(), capacity);
    // An unchanged capacity shows that the storage was not reallocated.
    EXPECT_EQ(list.GetNoteOffs().capacity(), capacity);
}

// Two threads ask for the prototype at the same moment; exits 0 when both
// got the same one and exactly one was created.
[[noreturn]] void UsePrototypeFromTwoThreads()
{
    const std::size_t before = DeletedAtShutdown::GetRegisteredCount();
    // Both threads wait here until the other has arrived, which makes their first calls overlap as
    // closely as possible.
    std::latch start(2);
    const ChannelValuesPrototype* seen[2] = {nullptr, nullptr};
    auto use = [&](int i) {
        start.arrive_and_wait();
        // Each thread writes its own element, and the joins come before the reads, so the array
        // needs no lock.
        seen[i] = &ChannelValuesPrototype::GetDefault();
    };
    std::thread a(use, 0);
    std::thread b(use, 1);
    a.join();
    b.join();
    // Equal pointers alone would not reveal a second prototype that was made and then dropped, so
    // the count of registered objects must also have grown by exactly one.
    const bool one = seen[0] == seen[1] && DeletedAtShutdown::GetRegisteredCount() == before + 1;
    // The verdict travels as the exit code, since this runs in the death test's child process and
    // the parent checks that code.
    std::exit(one ? 0 : 1);
}

// The first use of the prototype from two threads at once creates exactly
// one. Run in a fresh process, where no prototype exists yet.
TEST(ChannelValuesPrototypeTest, FirstUseFromTwoThreadsCreatesOne)
{
    // This style runs the test binary again for the child instead of continuing from a fork, so a
    // prototype made by an earlier test is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UsePrototypeFromTwoThreads(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace Quorvane
