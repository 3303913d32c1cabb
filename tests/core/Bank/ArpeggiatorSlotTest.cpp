/*
 * Exercises ArpeggiatorSlot end to end: MIDI handling, pedals, parameters, start and stop, and the
 * notes it generates. Each test runs on a fixture that wires the slot, a recording target and the
 * engine schedule to a driver the test steps by hand, so blocks pass only when a test asks for
 * them. Messages reach the slot either through the schedule's MIDI input, which takes effect in
 * the next period, or by a direct HandleMidiMessage call, which acts at once. What comes out
 * collects in target.messages, so tests remember its size as a starting index and judge what was
 * added later. Parameter changes reach the engine's settings when a block runs.
 */
#include "Bank/ArpeggiatorSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "MIDI/MidiSyncManager.h"
#include "core/Bank/ArpeggiatorSlotTestRig.h"

namespace Quorvane {
namespace ArpeggiatorSlotTests {

using namespace ArpeggiatorTesting;

ParameterValue Int(int value)
{
    // The braces pin the argument to a 32-bit integer, so the value's type does not depend on
    // overload choice, and a narrowing conversion would not compile.
    return ParameterValue(std::int32_t{value});
}

// One track with the arpeggiator on the engine's unpaced driver, slot 0 at a
// fast internal tempo (300 BPM: 3.2 engine ticks per block). Each period
// the slot first handles the MIDI queued for it, then runs its block.
class ArpeggiatorSlotTest : public testing::Test {
protected:
    static constexpr double kTempo = 300.0;

    // The schedule gets its sync manager, and the stage its track, before SetUp starts the driver,
    // so the first period already finds the tempo and the slot in place.
    ArpeggiatorSlotTest()
    {
        sync.SetSyncState(MidiSyncManager::kSyncInternal);
        sync.SetSlotTempo(0, kTempo);
        schedule.SetMidiSyncManager(&sync);
        stage.AddTrack(slot, target);
        schedule.SetStages(EngineStages{&stage, nullptr, nullptr, nullptr});
    }
    // The driver stops before the sync manager is detached, so no period can run on a half
    // dismantled schedule. Both steps come before the members themselves are destroyed.
    ~ArpeggiatorSlotTest() override
    {
        driver.Stop();
        schedule.SetMidiSyncManager(nullptr);
    }

    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // driver that did not start.
        ASSERT_TRUE(driver.Start());
        // The test thread becomes the sub-rate side: what the slot hands
        // over through the fifo from here runs at once.
        driver.RunPeriods(1);
    }

    // "Enable" on and the slot active: the engine runs.
    void StartArpeggio()
    {
        slot.GetEnable().SetValue(Int(1), Object::DIRECT);
        slot.Activate();
        // Activate starts the engine at once when "Enable" is already on, so no block is needed
        // here. A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(slot.IsRunning());
    }

    // Queues the message without handling it. The slot sees it in the next period, so a check
    // placed before Run still finds the old state.
    void Send(const MidiMessage& message) { ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, message)); }
    void Run(std::uint32_t blocks) { driver.RunPeriods(blocks); }
    // Note-ons generated from `from` on.
    std::vector<int> NotesSince(std::size_t from) const
    {
        // `from` is an index into target.messages, normally its size noted earlier. Messages that
        // merely passed through are skipped, so keys sent by the test do not count as arpeggio
        // notes.
        std::vector<int> notes;
        for (std::size_t i = from; i < target.messages.size(); ++i) {
            const RecordedMessage& message = target.messages[i];
            if (message.generated && message.status == MidiMessage::kNoteOn)
                notes.push_back(message.data1);
        }
        return notes;
    }
    // Looks in the engine's own note list, not at what is sounding, so it answers correctly
    // between steps and without running a block. The cast lets a const helper reach the engine,
    // which is only read.
    bool InArpeggio(int note) const
    {
        const ArpEngine& engine = const_cast<ArpeggiatorSlot&>(slot).GetEngine().GetEngine();
        for (int i = 0; i < engine.GetNoteCount(); ++i)
            if (engine.GetNote(i) == note)
                return true;
        return false;
    }

    // The declaration order of these members matters. The context is installed before anything
    // that follows is built, the schedule lives inside it, the driver and stage hold on to the
    // schedule, and the target must exist before the slot is given its address. Destruction runs
    // the other way round.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    MidiSyncManager sync;
    EngineBlockSchedule& schedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    UnpacedEngineDriver driver{schedule};
    ArpeggiatorTrackStage stage{schedule};
    RecordingArpeggiatorTarget target;
    ArpeggiatorSlot slot{&target, false};
};

const char* DescriptorName(Object* parameter)
{
    // The cast is unchecked, so pass only objects whose descriptor really is a
    // ParameterDescriptor.
    return static_cast<ParameterDescriptor*>(parameter->GetParameterDescriptor())->GetName();
}

// True when `notes` is a stretch of `cycle` repeated.
bool FollowsCycle(const std::vector<int>& notes, const std::vector<int>& cycle)
{
    // Silence must not count as a match, or a test would pass when the arpeggio plays nothing.
    if (notes.empty())
        return false;
    // Recording can begin anywhere in the arpeggio, so every starting point is tried. For {64, 60,
    // 64} against {60, 64}, start 0 fails on the first note and start 1 matches through the wrap.
    // A stretch shorter than the cycle is accepted too.
    for (std::size_t start = 0; start < cycle.size(); ++start) {
        bool matches = true;
        for (std::size_t i = 0; i < notes.size() && matches; ++i)
            matches = notes[i] == cycle[(start + i) % cycle.size()];
        if (matches)
            return true;
    }
    return false;
}

TEST_F(ArpeggiatorSlotTest, ChildrenInOrderWithTheirDefaults)
{
    struct Child {
        const char* name;
        int value;
        bool enabled;
        const char* descriptor;
    };
    const Child children[] = {
        {"Enable", 0, true, "Bool Non-Modulatable"},
        {"Sort", 1, true, "Bool Modulatable"},
        {"Latch", 0, true, "Bool Modulatable"},
        {"Sync Notes", 1, true, "Bool Modulatable"},
        {"Keyboard", 0, true, "Bool Modulatable"},
        {"Gate", 80, true, "Percent Unsigned"},
        {"Velocity", 127, true, "Arp Velocity"},
        {"Use Key Velocity", 1, false, "Bool Non-Modulatable"},
        {"Swing", 0, true, "Percent Signed"},
        {"Octave", 0, true, "Arp Octave"},
        {"Resolution", 3, true, "Arp Resolution"},
        {"Step Length Modulation", 0, false, "Arp Step Mod"},
        {"Mode", 0, true, "Arp Mode"},
    };
    // The extra one is the "Scan Zone" group, which follows the 13 plain parameters and so sits at
    // index 13. Children are fetched by index, so inserting or moving one breaks this test.
    ASSERT_EQ(slot.GetNumChildren(), static_cast<int>(std::size(children)) + 1);
    for (int i = 0; i < static_cast<int>(std::size(children)); ++i) {
        Object* child = slot.GetChildObject(i);
        SCOPED_TRACE(children[i].name);
        EXPECT_STREQ(child->GetName(), children[i].name);
        EXPECT_EQ(child->GetValue().GetAsInt(), children[i].value);
        EXPECT_EQ(child->IsEnabled(), children[i].enabled);
        EXPECT_STREQ(DescriptorName(child), children[i].descriptor);
    }
    Object* zone = slot.GetChildObject(static_cast<int>(std::size(children)));
    EXPECT_STREQ(zone->GetName(), "Scan Zone");
    const Child zoneChildren[] = {
        {"Key Bottom", 0, true, "Standard Midi Key"},
        {"Key Top", 127, true, "Standard Midi Key"},
        {"Velocity Bottom", 0, true, "Arp Velocity"},
        {"Velocity Top", 127, true, "Arp Velocity"},
    };
    ASSERT_EQ(zone->GetNumChildren(), 4);
    for (int i = 0; i < 4; ++i) {
        Object* child = zone->GetChildObject(i);
        EXPECT_STREQ(child->GetName(), zoneChildren[i].name);
        EXPECT_EQ(child->GetValue().GetAsInt(), zoneChildren[i].value);
        EXPECT_STREQ(DescriptorName(child), zoneChildren[i].descriptor);
    }
    // SetUp has already run one period, so this also shows that a block alone does not activate or
    // start a slot.
    EXPECT_FALSE(slot.IsActive());
    EXPECT_FALSE(slot.IsRunning());
}

TEST_F(ArpeggiatorSlotTest, PedalThresholds)
{
    struct Case {
        int controller;
        int value;
        bool damper;
        bool sostenuto;
    };
    // The pairs sit on both sides of each switching point: the damper (64) turns on between 79 and
    // 80, the sostenuto (66) between 63 and 64.
    const Case cases[] = {
        {64, 79, false, false}, {64, 80, true, false}, {64, 127, true, false},
        {66, 63, false, false}, {66, 64, false, true}, {66, 127, false, true},
    };
    StartArpeggio();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.controller) + " = " + std::to_string(c.value));
        // Both pedals go up first, otherwise a pedal held by the previous case would still be
        // reported in this one.
        slot.HandleMidiMessage(Controller(64, 0));
        slot.HandleMidiMessage(Controller(66, 0));
        // While the engine runs, the pedals stay with the arpeggiator.
        EXPECT_FALSE(slot.HandleMidiMessage(Controller(c.controller, c.value)));
        EXPECT_EQ(slot.IsDamperHeld(), c.damper);
        EXPECT_EQ(slot.IsSostenutoHeld(), c.sostenuto);
        // No key is pressed in this test, so the pedals alone decide whether the slot is idle.
        EXPECT_EQ(slot.IsIdle(), !c.damper && !c.sostenuto);
    }
}

TEST_F(ArpeggiatorSlotTest, PedalPressedWhileStoppedReachesTheTrackUpAndDown)
{
    // The engine does not run: the press passes, and so does the release
    // although the engine has started meanwhile.
    for (int controller : {64, 66}) {
        SCOPED_TRACE(controller);
        // The previous round leaves "Enable" on, and Activate would then start the engine at once.
        // It has to be off before activating to get a slot that is active but stopped.
        slot.GetEnable().SetValue(Int(0), Object::DIRECT);
        slot.Activate();
        ASSERT_FALSE(slot.IsRunning());
        EXPECT_TRUE(slot.HandleMidiMessage(Controller(controller, 127)));
        // "Enable" on: the next block starts the engine.
        slot.GetEnable().SetValue(Int(1), Object::DIRECT);
        Run(1);
        ASSERT_TRUE(slot.IsRunning());
        // The repeated press is kept by the slot, yet the release after it still passes, because
        // the track saw the first press and would otherwise keep its pedal down.
        EXPECT_FALSE(slot.HandleMidiMessage(Controller(controller, 127)));
        EXPECT_TRUE(slot.HandleMidiMessage(Controller(controller, 0)));
        // The next press and release, with the engine running, stay here.
        EXPECT_FALSE(slot.HandleMidiMessage(Controller(controller, 127)));
        EXPECT_FALSE(slot.HandleMidiMessage(Controller(controller, 0)));
        // Stops the engine, so the second pedal also begins with a press while stopped.
        slot.Deactivate();
    }
}

TEST_F(ArpeggiatorSlotTest, KeyReleasedUnderTheDamperStaysUntilThePedalIsUp)
{
    StartArpeggio();
    Send(NoteOn(60, 100));
    Send(NoteOn(64, 100));
    Send(Controller(64, 127));
    Run(2);
    // The release velocity 50 is unusual on purpose: it must come back in the note-off that is
    // finally sent when the pedal goes up.
    Send(NoteOff(60, 50));
    Run(1);
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 1);
    EXPECT_TRUE(InArpeggio(60));
    // Everything from this index on was generated after key 60 was released, so finding 60 there
    // proves that the pedal holds it in the arpeggio.
    const std::size_t released = target.messages.size();
    Run(400);
    const std::vector<int> held = NotesSince(released);
    EXPECT_TRUE(FollowsCycle(held, {60, 64})) << ::testing::PrintToString(held);

    Send(Controller(64, 0));
    Run(1);
    // Read right after the single period that handled the pedal, so it names the block the
    // expected note-off must carry.
    const std::uint32_t pedalUp = schedule.GetCurrentBlock();
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 0);
    EXPECT_FALSE(InArpeggio(60));
    // The pending note-off reaches the track in the pedal's block.
    const RecordedMessage noteOff{pedalUp, MidiMessage::kNoteOff, 60, 50, true};
    // Searches the whole record, since the engine may add its own messages in the same block. The
    // match covers block, note, release velocity and the generated mark.
    EXPECT_NE(std::find(target.messages.begin(), target.messages.end(), noteOff), target.messages.end());
    const std::size_t up = target.messages.size();
    Run(400);
    const std::vector<int> after = NotesSince(up);
    EXPECT_TRUE(FollowsCycle(after, {64})) << ::testing::PrintToString(after);
}

TEST_F(ArpeggiatorSlotTest, PressingAKeyAgainUnderTheDamperCancelsItsPendingNoteOff)
{
    StartArpeggio();
    slot.HandleMidiMessage(Controller(64, 100));
    slot.HandleMidiMessage(NoteOn(60, 90));
    slot.HandleMidiMessage(NoteOff(60));
    ASSERT_EQ(slot.GetPendingNoteOffCount(), 1);
    slot.HandleMidiMessage(NoteOn(60, 90));
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 0);
    // No block runs in this test, so the engine cannot add messages, and a changed size could come
    // only from the pedal release.
    const std::size_t before = target.messages.size();
    slot.HandleMidiMessage(Controller(64, 0));
    // Nothing to release: no note-off reaches the track, the key still plays.
    EXPECT_EQ(target.messages.size(), before);
    EXPECT_TRUE(InArpeggio(60));
}

TEST_F(ArpeggiatorSlotTest, PendingNoteOffsHoldOneEntryPerNoteAndReleaseNewestFirst)
{
    StartArpeggio();
    slot.HandleMidiMessage(Controller(64, 127));
    // Pumping one key under the pedal never grows the list.
    for (int i = 0; i < 1000; ++i) {
        // From the second round on, the press cancels the entry left by the previous release, so
        // the count goes 1, 0, 1 instead of climbing to 1000.
        slot.HandleMidiMessage(NoteOn(72, 100));
        slot.HandleMidiMessage(NoteOff(72, 10));
        ASSERT_LE(slot.GetPendingNoteOffCount(), 1);
    }
    // Sostenuto alone (no re-press cancel): a second release updates the
    // entry and makes it the newest.
    slot.HandleMidiMessage(Controller(64, 0));
    slot.HandleMidiMessage(NoteOn(60, 100));
    slot.HandleMidiMessage(NoteOn(62, 100));
    slot.HandleMidiMessage(NoteOn(64, 100));
    slot.HandleMidiMessage(Controller(66, 127));
    slot.HandleMidiMessage(NoteOff(60, 11));
    slot.HandleMidiMessage(NoteOff(62, 12));
    slot.HandleMidiMessage(NoteOff(64, 13));
    // The list holds 60, 62, 64 in order of release. This press leaves the entry for 60 alone, and
    // the release below gives it velocity 14 and moves it to the end: 62, 64, 60. Sent newest
    // first, that is 60 with 14, 64 with 13, 62 with 12.
    slot.HandleMidiMessage(NoteOn(60, 100));
    slot.HandleMidiMessage(NoteOff(60, 14));
    ASSERT_EQ(slot.GetPendingNoteOffCount(), 3);

    const std::size_t before = target.messages.size();
    slot.HandleMidiMessage(Controller(66, 0));
    std::vector<std::pair<int, int>> released;
    for (std::size_t i = before; i < target.messages.size(); ++i)
        if (target.messages[i].status == MidiMessage::kNoteOff)
            released.emplace_back(target.messages[i].data1, target.messages[i].data2);
    const std::vector<std::pair<int, int>> expected = {{60, 14}, {64, 13}, {62, 12}};
    EXPECT_EQ(released, expected);
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 0);

    // Every note number pending at once fits.
    slot.HandleMidiMessage(Controller(64, 127));
    // One entry per note number makes 128 the largest possible count, so the list must have room
    // for that many.
    for (int note = 0; note < 128; ++note) {
        slot.HandleMidiMessage(NoteOn(note, 100));
        slot.HandleMidiMessage(NoteOff(note));
    }
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 128);
}

TEST_F(ArpeggiatorSlotTest, SostenutoHoldsTheKeysDownAtItsPress)
{
    StartArpeggio();
    slot.HandleMidiMessage(NoteOn(60, 100));
    slot.HandleMidiMessage(NoteOn(64, 100));
    slot.HandleMidiMessage(Controller(66, 100));
    // The set is a snapshot of the keys down at the moment of the press: 60 and 64 are in it,
    // while 67, pressed later, never joins.
    EXPECT_TRUE(slot.IsInSostenutoSet(60));
    EXPECT_TRUE(slot.IsInSostenutoSet(64));
    EXPECT_FALSE(slot.IsInSostenutoSet(67));
    // A key pressed after the pedal is released at once.
    slot.HandleMidiMessage(NoteOn(67, 100));
    slot.HandleMidiMessage(NoteOff(67));
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 0);
    EXPECT_FALSE(InArpeggio(67));
    slot.HandleMidiMessage(NoteOff(60));
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 1);
    EXPECT_TRUE(InArpeggio(60));
    // Ends the hold on 60, whose key is already up. Key 64 is in the set as well but is still
    // pressed, so it stays in the arpeggio.
    slot.HandleMidiMessage(Controller(66, 0));
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 0);
    EXPECT_FALSE(InArpeggio(60));
    EXPECT_TRUE(InArpeggio(64));

    // Pressed under the damper, the sostenuto takes every note.
    slot.HandleMidiMessage(Controller(64, 127));
    slot.HandleMidiMessage(Controller(66, 127));
    for (int note : {0, 67, 127})
        EXPECT_TRUE(slot.IsInSostenutoSet(note)) << note;
    // Released while the damper is still down, it leaves the notes pending.
    slot.HandleMidiMessage(NoteOff(64));
    // The damper still holds 64, so its note-off stays pending although the sostenuto set is
    // emptied.
    slot.HandleMidiMessage(Controller(66, 0));
    EXPECT_EQ(slot.GetPendingNoteOffCount(), 1);
    EXPECT_FALSE(slot.IsInSostenutoSet(64));
}

TEST_F(ArpeggiatorSlotTest, EnableOffLetsEveryMessageThroughAndGeneratesNothing)
{
    // "Enable" is off by default, so the slot is active here while its engine stays stopped.
    slot.Activate();
    // Includes note-ons with velocity 0, which MIDI treats as releases, and messages that are
    // neither notes nor controllers, such as pitch bend, program change and timing clock.
    const MidiMessage messages[] = {
        NoteOn(60, 100),       NoteOn(64, 1),         NoteOff(60),         NoteOn(64, 0),
        Controller(64, 127),   Controller(64, 0),     Controller(66, 127), Controller(66, 0),
        Controller(1, 50),     MidiMessage(0xE0, 0, 64), MidiMessage(0xD0, 30), MidiMessage(0xA0, 60, 20),
        MidiMessage(0xC0, 5),  MidiMessage(0xF8),
    };
    // The return value says whether the message may go on to the track. The direct call itself
    // records nothing in the target, which is why the expected list below holds just the two notes
    // sent through the schedule.
    for (const MidiMessage& message : messages)
        EXPECT_TRUE(slot.HandleMidiMessage(message)) << int{message.GetStatus()};

    for (const MidiMessage& message : {NoteOn(60, 100), NoteOn(67, 90)})
        Send(message);
    Run(300);
    EXPECT_FALSE(slot.IsRunning());
    EXPECT_TRUE(target.Generated().empty());
    // SetUp used up one period, so the queued notes are handled in block 1. They are not marked as
    // generated, because they are the player's own messages.
    const std::vector<RecordedMessage> expected = {
        {1, MidiMessage::kNoteOn, 60, 100, false},
        {1, MidiMessage::kNoteOn, 67, 90, false},
    };
    EXPECT_EQ(target.messages, expected);
}

TEST_F(ArpeggiatorSlotTest, OctaveAndModeChangedWhileRunning)
{
    StartArpeggio();
    for (int note : {60, 64, 67})
        Send(NoteOn(note, 100));
    Run(300);
    const std::vector<int> first = NotesSince(0);
    EXPECT_TRUE(FollowsCycle(first, {60, 64, 67})) << ::testing::PrintToString(first);

    // Each change is made on a control thread, which waits until a period
    // has run it on the sub-rate side.
    auto changeOnControlThread = [this](IntParameter& parameter, int value) {
        std::atomic<bool> done{false};
        std::thread control([&] {
            // The fixture installed the context on the test thread; this thread installs it for
            // itself before touching a parameter.
            Context::ScopedInstall install(&mContext);
            parameter.SetValue(Int(value), Object::DIRECT);
            done.store(true);
        });
        // The periods must keep running while the control thread waits. Joining it first would
        // block both threads, as nothing would be left to carry out the change.
        while (!done.load())
            Run(1);
        control.join();
    };

    changeOnControlThread(slot.GetOctave(), 1);
    EXPECT_EQ(slot.GetEngine().GetSettings().octaveIndex, 1);
    std::size_t from = target.messages.size();
    Run(600);
    std::vector<int> notes = NotesSince(from);
    // After the octave wraps once, the arpeggio runs over two octaves.
    ASSERT_GT(notes.size(), 6u);
    // The first three notes may still belong to the old pattern. More than six were required
    // above, so at least four remain to compare.
    notes.erase(notes.begin(), notes.begin() + 3);
    // The second octave is the same three keys raised by 12: 72, 76 and 79.
    EXPECT_TRUE(FollowsCycle(notes, {60, 64, 67, 72, 76, 79})) << ::testing::PrintToString(notes);

    // The octave setting from before stays in force, so mode 1 runs the same six notes downwards.
    changeOnControlThread(slot.GetMode(), 1);
    EXPECT_EQ(slot.GetEngine().GetSettings().mode, 1);
    from = target.messages.size();
    Run(600);
    notes = NotesSince(from);
    ASSERT_GT(notes.size(), 6u);
    notes.erase(notes.begin(), notes.begin() + 3);
    EXPECT_TRUE(FollowsCycle(notes, {79, 76, 72, 67, 64, 60})) << ::testing::PrintToString(notes);
}

TEST_F(ArpeggiatorSlotTest, PanicEndsTheNotesAndForgetsTheKeys)
{
    StartArpeggio();
    for (int note : {60, 64})
        Send(NoteOn(note, 100));
    // At a full gate a note lasts its whole step, so one is still sounding wherever the run stops.
    // The default of 80 could leave the test in a gap.
    slot.GetGate().SetValue(Int(100), Object::DIRECT);
    Run(100);
    ASSERT_GT(slot.GetEngine().GetSoundingCount(), 0);
    const int sounding = slot.GetEngine().GetSoundingNotes()[0].note;
    const std::size_t before = target.messages.size();
    slot.Panic();
    EXPECT_EQ(slot.GetEngine().GetSoundingCount(), 0);
    // Exactly one message is expected: the note-off for the note that was sounding. The check
    // comes before another block runs, so Panic itself must have sent it.
    ASSERT_EQ(target.messages.size(), before + 1);
    EXPECT_EQ(target.messages.back().status, MidiMessage::kNoteOff);
    EXPECT_EQ(target.messages.back().data1, sounding);
    EXPECT_EQ(slot.GetChannelValues().GetHeldKeyCount(), 0);
    EXPECT_EQ(slot.GetEngine().GetResolution(), Arpeggiator::kTicksPerQuarterNote);
    // Panic silences the engine but does not stop it, which is why a new key below plays without
    // another start.
    EXPECT_TRUE(slot.IsRunning());
    // The arpeggio is empty until a key comes again.
    Run(100);
    EXPECT_EQ(target.messages.size(), before + 1);
    Send(NoteOn(67, 100));
    Run(100);
    EXPECT_TRUE(FollowsCycle(NotesSince(before + 1), {67}));
}

TEST_F(ArpeggiatorSlotTest, ReleaseAllNotesEndsTheNotesAndForgetsTheKeysOnlyWhenAsked)
{
    for (const bool forgetHeldKeys : {false, true}) {
        SCOPED_TRACE(forgetHeldKeys);
        // The second round inherits the first one's slot and record. Panic drops leftover notes
        // and keys, and clearing the messages lets both rounds begin alike.
        slot.Panic();
        target.messages.clear();
        StartArpeggio();
        for (int note : {60, 64})
            Send(NoteOn(note, 100));
        slot.GetGate().SetValue(Int(100), Object::DIRECT);
        Run(100);
        ASSERT_GT(slot.GetEngine().GetSoundingCount(), 0);
        const int sounding = slot.GetEngine().GetSoundingNotes()[0].note;
        const std::size_t before = target.messages.size();
        slot.ReleaseAllNotes(forgetHeldKeys);
        EXPECT_EQ(slot.GetEngine().GetSoundingCount(), 0);
        ASSERT_EQ(target.messages.size(), before + 1);
        EXPECT_EQ(target.messages.back().status, MidiMessage::kNoteOff);
        EXPECT_EQ(target.messages.back().data1, sounding);
        // Both keys, 60 and 64, are still down, so the count stays 2 unless forgetting was
        // requested.
        EXPECT_EQ(slot.GetChannelValues().GetHeldKeyCount(), forgetHeldKeys ? 0 : 2);
        EXPECT_TRUE(slot.IsRunning());
        // Forgotten keys play nothing more; held ones play on.
        Run(100);
        if (forgetHeldKeys)
            EXPECT_EQ(target.messages.size(), before + 1);
        else
            EXPECT_TRUE(FollowsCycle(NotesSince(before + 1), {60, 64}));
        // Releases the keys the test pressed, and the short run delivers the messages, so none are
        // left queued for the next round.
        for (int note : {60, 64})
            Send(NoteOff(note, 0));
        Run(10);
    }
}

TEST_F(ArpeggiatorSlotTest, ResetStopsTheEngineAndForgetsThePedals)
{
    StartArpeggio();
    Send(NoteOn(60, 100));
    Send(Controller(64, 127));
    Send(Controller(1, 90));
    Run(50);
    // Makes sure there is something to forget; otherwise the idle check after the reset would
    // prove nothing.
    ASSERT_FALSE(slot.IsIdle());
    slot.Reset();
    EXPECT_FALSE(slot.IsRunning());
    EXPECT_EQ(slot.GetEngine().GetSoundingCount(), 0);
    EXPECT_TRUE(slot.IsIdle());
    // The modulation value 90 falls back to 0, while controller 7 goes to 127: the defaults are
    // not simply zero.
    EXPECT_EQ(slot.GetChannelValues().GetController(1), 0);
    EXPECT_EQ(slot.GetChannelValues().GetController(7), 127);
    // Still active with "Enable" on: the next block starts the engine again.
    Run(1);
    EXPECT_TRUE(slot.IsRunning());
}

TEST_F(ArpeggiatorSlotTest, DeactivateStopsAndProcessBlockKeepsStopped)
{
    StartArpeggio();
    slot.Deactivate();
    EXPECT_FALSE(slot.IsActive());
    EXPECT_FALSE(slot.IsRunning());
    // "Enable" is still on here, so the blocks show that it cannot start the engine while the slot
    // is inactive.
    Run(5);
    EXPECT_FALSE(slot.IsRunning());
    // "Enable" off while running stops the engine at the next block.
    slot.Activate();
    ASSERT_TRUE(slot.IsRunning());
    slot.GetEnable().SetValue(Int(0), Object::DIRECT);
    Run(1);
    EXPECT_FALSE(slot.IsRunning());
}

TEST_F(ArpeggiatorSlotTest, StepLengthModulationMovesTheResolution)
{
    struct Case {
        int resolution;
        int modulation;
        int expected;
    };
    // The expected index falls in steps of two, so odd stays odd and even stays even. The cases
    // from 0 to 64 fit this sum: half the index, rounded down, times modulation / 64, rounded
    // down, gives the number of double steps. For 7 with 32 that is 3 * 0.5 = 1.5, cut to 1, so 7
    // - 2 = 5; with 64 it is 3 steps, down to 1. The negative case leaves 7 unchanged.
    const Case cases[] = {
        {3, 32, 3}, {7, 32, 5}, {3, 0, 3}, {7, -40, 7}, {7, 64, 1}, {6, 64, 0}, {6, 16, 6}, {4, 48, 2}, {0, 64, 0},
    };
    StartArpeggio();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.resolution) + " with " + std::to_string(c.modulation));
        // The calculation is checked on its own first, then again through the two parameters and
        // one block, so a failure shows which half is wrong.
        EXPECT_EQ(ArpeggiatorSlot::ModulatedResolutionIndex(c.resolution, c.modulation), c.expected);
        slot.GetResolution().SetValue(Int(c.resolution), Object::DIRECT);
        slot.GetStepLengthModulation().SetValue(Int(c.modulation), Object::DIRECT);
        Run(1);
        EXPECT_EQ(slot.GetEngine().GetSettings().resolutionIndex, c.expected);
    }
}

TEST_F(ArpeggiatorSlotTest, SettingsAreCopiedEveryBlock)
{
    StartArpeggio();
    // One reference serves every case, so the engine has to update this same settings object and
    // not replace it with another.
    const Arpeggiator::Settings& settings = slot.GetEngine().GetSettings();
    struct Case {
        const char* path;
        int value;
        int (*field)(const Arpeggiator::Settings&);
        int expected;
    };
    // Rows build on each other, because values stay set from one to the next. "Velocity" 40 is
    // stored but hidden behind the marker 128 until the last row turns "Use Key Velocity" off,
    // when 40 appears. "Sync Notes" is inverted on its way into noSync.
    const Case cases[] = {
        {"Sort", 0, [](const Arpeggiator::Settings& s) { return int{s.sort}; }, 0},
        {"Latch", 1, [](const Arpeggiator::Settings& s) { return int{s.latch}; }, 1},
        {"Sync Notes", 0, [](const Arpeggiator::Settings& s) { return int{s.noSync}; }, 1},
        {"Sync Notes", 1, [](const Arpeggiator::Settings& s) { return int{s.noSync}; }, 0},
        {"Keyboard", 1, [](const Arpeggiator::Settings& s) { return int{s.keyboard}; }, 1},
        {"Gate", 35, [](const Arpeggiator::Settings& s) { return int{s.gate}; }, 35},
        {"Swing", -70, [](const Arpeggiator::Settings& s) { return int{s.swing}; }, -70},
        // While "Use Key Velocity" is on the engine keeps the key marker.
        {"Velocity", 40, [](const Arpeggiator::Settings& s) { return int{s.velocity}; }, 128},
        {"Scan Zone|Key Bottom", 36, [](const Arpeggiator::Settings& s) { return int{s.keyBottom}; }, 36},
        {"Scan Zone|Key Top", 84, [](const Arpeggiator::Settings& s) { return int{s.keyTop}; }, 84},
        {"Scan Zone|Velocity Bottom", 0, [](const Arpeggiator::Settings& s) { return int{s.velocityBottom}; }, 0},
        {"Scan Zone|Velocity Top", 99, [](const Arpeggiator::Settings& s) { return int{s.velocityTop}; }, 99},
        {"Use Key Velocity", 0, [](const Arpeggiator::Settings& s) { return int{s.velocity}; }, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " = " + std::to_string(c.value));
        // The bar in a path separates a group from its child, as in "Scan Zone|Key Top".
        Object* parameter = slot.FindObjectByPath(c.path);
        ASSERT_NE(parameter, nullptr);
        parameter->SetValue(Int(c.value), Object::DIRECT);
        Run(1);
        EXPECT_EQ(c.field(settings), c.expected);
    }
}

TEST_F(ArpeggiatorSlotTest, GeneratedNotesAreThreeByteMessagesOnChannelOne)
{
    struct Case {
        bool on;
        int note;
        int velocity;
        RecordedMessage expected;
    };
    // Notes wrap into the 7-bit range while velocities are clamped: 60 + 128 = 188 comes out as
    // 60, but velocity 0x80 | 5 = 133 comes out as 127. The key velocity marker is also sent as
    // 127.
    const Case cases[] = {
        {true, 60, 100, {0, 0x90, 60, 100, true}},
        {true, 60, Arpeggiator::kKeyVelocity, {0, 0x90, 60, 127, true}},
        {true, 60 + 128, 1, {0, 0x90, 60, 1, true}},
        {false, 72, 64, {0, 0x80, 72, 64, true}},
        {false, 72, 0x80 | 5, {0, 0x80, 72, 127, true}},
    };
    for (const Case& c : cases) {
        target.messages.clear();
        target.block = 0;
        // Calls the slot through its owner interface without running a block, so each case yields
        // just the one message under test.
        ArpeggiatorOwner& owner = slot;
        if (c.on)
            owner.NoteOn(c.note, c.velocity);
        else
            owner.NoteOff(c.note, c.velocity);
        ASSERT_EQ(target.messages.size(), 1u);
        EXPECT_EQ(target.messages[0], c.expected) << c.note;
    }
}

TEST_F(ArpeggiatorSlotTest, ControllerFiltersChooseTheTrackValuesOrTheDefaults)
{
    // Both track values differ from the defaults, damper 127 against 0 and volume 20 against 127,
    // so each result shows which source it came from.
    ChannelValues track;
    track.Reset();
    track.SetController(64, 127);
    track.SetController(7, 20);
    target.trackValues = &track;
    struct Case {
        int flags;
        int damper;
        int volume;
    };
    const Case cases[] = {
        {ArpeggiatorTarget::kDamperFlag | ArpeggiatorTarget::kOtherControllersFlag, 127, 20},
        {ArpeggiatorTarget::kDamperFlag, 127, 127},
        {ArpeggiatorTarget::kOtherControllersFlag, 0, 20},
        {0, 0, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        target.flags = c.flags;
        // Activating loads the controller values afresh under the current flags, so each round
        // deactivates at its end to let the next one load again.
        slot.Activate();
        EXPECT_EQ(slot.GetChannelValues().GetController(64), c.damper);
        EXPECT_EQ(slot.GetChannelValues().GetController(7), c.volume);
        EXPECT_EQ(slot.IsDamperHeld(), c.damper >= 80);
        // Filtered messages leave the set alone.
        slot.HandleMidiMessage(Controller(7, 99));
        const bool followsControllers = (c.flags & ArpeggiatorTarget::kOtherControllersFlag) != 0;
        // A live message obeys the same filter as the loaded values: 99 is taken when other
        // controllers are followed, otherwise the value from activation stays.
        EXPECT_EQ(slot.GetChannelValues().GetController(7), followsControllers ? 99 : c.volume);
        slot.Deactivate();
    }
    // A later filter change takes the values it now selects.
    target.flags = 0;
    slot.Activate();
    target.flags = ArpeggiatorTarget::kDamperFlag;
    // Changing the flags alone is not enough; this call applies them to an already active slot.
    // The damper moves from its default 0 to the track's 127, while volume, still filtered, keeps
    // the default 127 and not the track's 20.
    slot.UpdateControllerFilters();
    EXPECT_EQ(slot.GetChannelValues().GetController(64), 127);
    EXPECT_EQ(slot.GetChannelValues().GetController(7), 127);
}

} // namespace ArpeggiatorSlotTests
} // namespace Quorvane
