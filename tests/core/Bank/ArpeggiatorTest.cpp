/*
 * Runs the arpeggiator one clock tick at a time through ArpRig and compares the notes it sends
 * with exact lists of tick, key and velocity. Settings edited through GetSettings take effect only
 * at an advance that finds them marked changed, which Configure and Run see to, so a test edits
 * them, starts the engine, presses keys and then lets time pass. A phrase restarted at clock 0
 * plays its first step on the first tick of Run, so its default steps fall on absolute ticks 1,
 * 121 and 241. Two helpers shift that origin to 0 for the timing checks, while the tests of latch,
 * panic and stop compare absolute ticks.
 */
#include "Bank/Arpeggiator.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "TestSupport/AllocationCounter.h"
#include "core/Bank/ArpeggiatorTestRig.h"

namespace Quorvane::Testing {
namespace ArpeggiatorTests {

using Event = RecordingArpOwner::Event;

constexpr int C = 60;
constexpr int E = 64;
constexpr int G = 67;

// The events from the first note on, with ticks counted from it.
std::vector<Event> FromFirstOn(const std::vector<Event>& events)
{
    std::vector<Event> relative;
    // A value of -1 means that no note on has been met yet; recorded ticks are never negative, so
    // it can't be mistaken for one. Note offs ahead of the first note on are dropped. With an on
    // at tick 1 and its off at 97, the result holds ticks 0 and 96.
    std::int64_t origin = -1;
    for (const Event& e : events) {
        if (origin < 0 && e.on)
            origin = e.tick;
        if (origin >= 0)
            relative.push_back({e.tick - origin, e.on, e.note, e.velocity});
    }
    return relative;
}

// Keeps the onsets alone, so that a swing or resolution test does not depend on where the gate
// ends its notes. Onsets at absolute ticks 1, 121 and 241 come back as 0, 120 and 240.
std::vector<std::int64_t> OnTicks(const std::vector<Event>& events)
{
    std::vector<std::int64_t> ticks;
    for (const Event& e : FromFirstOn(events)) {
        if (e.on)
            ticks.push_back(e.tick);
    }
    return ticks;
}

// The constructor alone must apply the defaults, as nothing is configured or advanced here. Later
// tests count on them: with steps of 120 ticks and a gate of 80, a note starting at 0 ends at 96.
TEST(ArpeggiatorTest, ConstructedStoppedWithDefaultSettingsApplied)
{
    ArpRig rig;
    EXPECT_FALSE(rig.arp.IsRunning());
    EXPECT_EQ(rig.arp.GetResolution(), 480);
    EXPECT_EQ(rig.arp.GetPatternStepCount(), 0);
    EXPECT_EQ(rig.arp.GetEngine().GetStep().stepLength, 120);
    EXPECT_EQ(rig.arp.GetAppliedSettings().velocity, Arpeggiator::kKeyVelocity);
    EXPECT_EQ(rig.arp.GetAppliedSettings().gate, 80);
    EXPECT_EQ(rig.arp.GetAppliedSettings().velocityBottom, 1);
    EXPECT_EQ(rig.arp.GetSoundingCount(), 0);
}

TEST(ArpeggiatorTest, GateEndsEachNote)
{
    struct Case {
        int gate;
        int swing;
        std::vector<Event> events;  // the first two steps of C E
        bool oneKey = false;        // C alone
    };
    const Case cases[] = {
        // A note repeated on the next step ends and is played again.
        {100, 0, {{0, true, C, 100}, {120, false, C, 64}, {120, true, C, 100}}, true},
        {50, 0, {{0, true, C, 100}, {60, false, C, 64}, {120, true, E, 100}, {180, false, E, 64}}},
        // 100 ends at the next step, before the next note starts.
        {100, 0, {{0, true, C, 100}, {120, false, C, 64}, {120, true, E, 100}}},
        {120, 0, {{0, true, C, 100}, {120, false, C, 64}, {120, true, E, 100}}},
        // 0 ends a note at its own start.
        {0, 0, {{0, true, C, 100}, {0, false, C, 64}, {120, true, E, 100}, {120, false, E, 64}}},
        // The gate is a share of the swung step: 80 % of 180, then of 60.
        {80, 50, {{0, true, C, 100}, {144, false, C, 64}, {180, true, E, 100}, {228, false, E, 64}}},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([&](Arpeggiator::Settings& s) {
            s.gate = static_cast<std::uint8_t>(c.gate);
            s.swing = static_cast<std::int8_t>(c.swing);
        });
        rig.arp.Start();
        rig.Press(C);
        if (!c.oneKey)
            rig.Press(E);
        // Ticks 1 to 240 are 0 to 239 counted from the first note, so the third step at 240 stays
        // out of the list. With gate 100 the end of E is due at 240 as well, which is why those
        // cases finish with its note on.
        rig.Run(240);
        EXPECT_EQ(FromFirstOn(rig.out.events), c.events) << "gate " << c.gate << " swing " << c.swing;
    }
}

// Swing shifts odd steps by a percentage of the 120-tick step and leaves even ones on the grid: 25
// gives 120 + 30 = 150, and -50 gives 120 - 60 = 60.
TEST(ArpeggiatorTest, SwingMovesOddSteps)
{
    struct Case {
        int swing;
        std::vector<std::int64_t> onsets;
    };
    const Case cases[] = {
        {0, {0, 120, 240, 360, 480}},
        {50, {0, 180, 240, 420, 480}},  // half a step late
        {25, {0, 150, 240, 390, 480}},
        {-50, {0, 60, 240, 300, 480}},
        // A whole step early: on the even step's time, played one advance
        // (one tick) after it, as an advance plays one step at most.
        {-100, {0, 1, 240, 241, 480}},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([&](Arpeggiator::Settings& s) {
            s.swing = static_cast<std::int8_t>(c.swing);
            s.gate = 10;
        });
        rig.arp.Start();
        rig.Press(C);
        // One tick more than four steps, so that the onset at 480 is still played.
        rig.Run(481);
        EXPECT_EQ(OnTicks(rig.out.events), c.onsets) << "swing " << c.swing;
    }
}

TEST(ArpeggiatorTest, VelocityFromTheKeyOrFixed)
{
    struct Case {
        std::uint8_t setting;
        int pressed;
        int played;
    };
    const Case cases[] = {
        {Arpeggiator::kKeyVelocity, 93, 93},
        {Arpeggiator::kKeyVelocity, 127, 127},
        {100, 20, 100},
        {1, 127, 1},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([&](Arpeggiator::Settings& s) { s.velocity = c.setting; });
        rig.arp.Start();
        rig.Press(C, c.pressed);
        rig.Run(120);
        // The note off comes at 96, 80 % of the step, with velocity 64 whatever the note on had.
        const std::vector<Event> expected = {{0, true, C, c.played}, {96, false, C, 64}};
        EXPECT_EQ(FromFirstOn(rig.out.events), expected) << "setting " << int(c.setting);
    }
}

// A latched key stays in the list after its release, with its velocity kept and a bit added to
// mark it released. The bit must not leak into the played velocity, so the notes have to sound at
// plain 77.
TEST(ArpeggiatorTest, ReleasedKeyKeepsItsVelocityWhileLatched)
{
    ArpRig rig;
    rig.Configure([](Arpeggiator::Settings& s) { s.latch = 1; });
    rig.arp.Start();
    rig.Press(C, 77);
    rig.Release(C);
    // Covers 0 to 240 from the first note, which gives the three onsets at 0, 120 and 240.
    rig.Run(241);
    EXPECT_EQ(rig.arp.GetEngine().GetKeyState(C), 77 | ArpEngine::kReleasedBit);
    for (const Event& e : rig.out.Ons())
        EXPECT_EQ(e.velocity, 77);
    EXPECT_EQ(rig.out.Ons().size(), 3u);
}

// The new key comes at tick 300, when C and E are both released but latched. A restart makes the
// rig advance on the very next tick, hence 301 and then 421. Without one the old grid goes on from
// 241, so the next step falls at 361 and the one at 481 lies past the end of the run.
TEST(ArpeggiatorTest, LatchedNotesAreReplacedByTheNextKey)
{
    struct Case {
        const char* name;
        bool passGrace;
        int noSync;
        bool restart;
        std::vector<Event> after;  // ons from the new key on (absolute ticks)
    };
    const Case cases[] = {
        // "Sync Notes" off: the phrase restarts at the key.
        {"no sync", true, 1, true, {{301, true, G, 100}, {421, true, G, 100}}},
        // "Sync Notes" on: the phrase runs on, the next step plays the key.
        {"sync", true, 0, false, {{361, true, G, 100}}},
        // Within the grace after creation the latched notes stay.
        {"in grace", false, 1, true, {{301, true, C, 100}, {421, true, E, 100}}},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        if (c.passGrace)
            rig.PassLatchGrace();
        rig.Configure([&](Arpeggiator::Settings& s) {
            s.latch = 1;
            s.noSync = static_cast<std::uint8_t>(c.noSync);
        });
        rig.arp.Start();
        rig.Press(C);
        rig.Press(E);
        rig.Run(120);
        rig.Release(C);
        rig.Release(E);
        // Brings the clock to tick 300, past the steps at 1, 121 and 241.
        rig.Run(180);
        // Every key released: the arpeggio runs on.
        EXPECT_EQ(rig.out.OnNotes(), (std::vector<int>{C, E, C})) << c.name;
        rig.out.events.clear();
        EXPECT_EQ(rig.Press(G).restart, c.restart) << c.name;
        rig.Run(180);
        EXPECT_EQ(rig.out.Ons(), c.after) << c.name;
    }
}

// C is released under latch and so still counts as a note until latch goes off. The edit reaches
// the engine at its next advance, at tick 121, and from then on E is alone: it plays at 121, 241,
// 361 and 481, where 241 and 481 would have been C's turn.
TEST(ArpeggiatorTest, LatchSwitchedOffDropsTheReleasedNotes)
{
    ArpRig rig;
    rig.Configure([](Arpeggiator::Settings& s) { s.latch = 1; });
    rig.arp.Start();
    rig.Press(C);
    rig.Press(E);
    rig.Release(C);
    rig.Run(100);
    EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 2);
    rig.arp.GetSettings().latch = 0;
    rig.Run(400);
    EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 1);
    EXPECT_EQ(rig.out.OnNotes(), (std::vector<int>{C, E, E, E, E}));
}

// Both limits of the key range and of the velocity range belong to the zone: 48 at velocity 10 and
// 72 at velocity 120 are arpeggiated, while one step beyond any limit sends the key to the track
// instead.
TEST(ArpeggiatorTest, KeysOutsideTheScanZoneSoundDirectly)
{
    struct Case {
        int note;
        int velocity;
        bool arpeggiated;
    };
    const Case cases[] = {
        {47, 100, false}, {73, 100, false}, {60, 9, false}, {60, 121, false},
        {48, 10, true},   {72, 120, true},  {60, 100, true},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([](Arpeggiator::Settings& s) {
            s.keyBottom = 48;
            s.keyTop = 72;
            s.velocityBottom = 10;
            s.velocityTop = 120;
        });
        rig.arp.Start();
        const Arpeggiator::NoteOnResult result = rig.Press(c.note, c.velocity);
        EXPECT_EQ(result.letThrough, !c.arpeggiated) << c.note << "/" << c.velocity;
        EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), c.arpeggiated ? 1 : 0) << c.note << "/" << c.velocity;
        rig.Run(10);
        EXPECT_EQ(rig.out.Ons().size(), c.arpeggiated ? 1u : 0u) << c.note << "/" << c.velocity;
        // Its note-off follows it to the track.
        EXPECT_EQ(rig.Release(c.note), !c.arpeggiated) << c.note << "/" << c.velocity;
        // The release has to use up the count its note on left, or a later note off of the same
        // key would be let through as well.
        EXPECT_EQ(rig.arp.GetEngine().GetPassThroughCount(c.note), 0);
    }
}

// The note list follows the keys in all three cases, whether or not the track hears them too. Note
// on and note off must get the same answer, since a note let through without its end would hang on
// the track.
TEST(ArpeggiatorTest, KeyboardAndRunningDecideWhatTheTrackHears)
{
    struct Case {
        bool running;
        int keyboard;
        bool onLetThrough;
        bool offLetThrough;
    };
    const Case cases[] = {
        {false, 0, true, true},  // stopped: everything through, the list still follows the keys
        {true, 0, false, false},
        {true, 1, true, true},   // "Keyboard": arpeggiated and sounding directly
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([&](Arpeggiator::Settings& s) { s.keyboard = static_cast<std::uint8_t>(c.keyboard); });
        if (c.running)
            rig.arp.Start();
        EXPECT_EQ(rig.Press(C).letThrough, c.onLetThrough) << c.running << c.keyboard;
        EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 1);
        EXPECT_EQ(rig.Release(C), c.offLetThrough) << c.running << c.keyboard;
        EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 0);
    }
}

// Start clears the list but not the memory of keys already let through. The track is still
// sounding C, so its release must reach the track although the running engine would otherwise keep
// it back.
TEST(ArpeggiatorTest, KeyLetThroughBeforeStartGetsItsNoteOffAfterIt)
{
    ArpRig rig;
    EXPECT_TRUE(rig.Press(C).letThrough);
    rig.arp.Start();
    // The list was cleared: the held key is arpeggiated only when pressed again.
    EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 0);
    rig.Run(240);
    EXPECT_TRUE(rig.out.events.empty());
    EXPECT_TRUE(rig.Release(C));
}

TEST(ArpeggiatorTest, StopAndPanicTurnSoundingNotesOff)
{
    ArpRig rig;
    rig.arp.Start();
    rig.Press(C);
    rig.Press(E);
    rig.Run(130);  // E sounding since tick 121
    ASSERT_EQ(rig.arp.GetSoundingCount(), 1);
    // Panic silences E at the current tick, 130, without waiting for its gate at 217, and keeps
    // the held keys, so the phrase can begin again from C. Stop also empties the list.
    rig.arp.Panic();
    EXPECT_EQ(rig.out.events.back(), (Event{130, false, E, 64}));
    EXPECT_EQ(rig.arp.GetSoundingCount(), 0);
    // The phrase starts again at once.
    rig.owed = 0;
    // The advance at tick 121 answered 96, so the rig would not advance again before tick 217.
    // With both counters at zero the very next tick does.
    rig.pending = 0;
    rig.Run(1);
    EXPECT_EQ(rig.out.events.back(), (Event{131, true, C, 100}));

    rig.arp.Stop();
    EXPECT_EQ(rig.out.events.back(), (Event{131, false, C, 64}));
    EXPECT_FALSE(rig.arp.IsRunning());
    EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 0);
    const std::size_t count = rig.out.events.size();
    rig.Run(480);
    EXPECT_EQ(rig.out.events.size(), count);
}

// An index beyond the ends of the table is held to the nearest entry: 9 plays 480 ticks like 7,
// and -2 plays 40 like 0.
TEST(ArpeggiatorTest, ResolutionIndexPicksTheStepLength)
{
    struct Case {
        int index;
        int length;
    };
    const Case cases[] = {{0, 40}, {1, 60}, {3, 120}, {4, 160}, {6, 320}, {7, 480}, {9, 480}, {-2, 40}};
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([&](Arpeggiator::Settings& s) { s.resolutionIndex = c.index; });
        rig.arp.Start();
        rig.Press(C);
        rig.Run(2 * c.length + 1);
        EXPECT_EQ(rig.arp.GetEngine().GetStep().stepLength, c.length) << c.index;
        EXPECT_EQ(OnTicks(rig.out.events), (std::vector<std::int64_t>{0, c.length, 2 * c.length})) << c.index;
    }
}

// The onsets count from tick 1, so the advance at absolute tick 217 is 216 here. The next step
// comes 48 later at 264, and the one after it a full 240-tick step on, at 504.
TEST(ArpeggiatorTest, ResolutionChangedWhileRunningCarriesThePhraseOntoTheNewGrid)
{
    ArpRig rig;
    rig.arp.Start();
    rig.Press(C);
    rig.Run(130);
    rig.arp.GetSettings().resolutionIndex = 5;  // "1/8": 240 ticks
    rig.Run(400);
    // Applied at the advance of tick 217 (the note's end), which finds the
    // clock at 120 and its previous position at 96: the phrase goes on from
    // 96 on the new grid, its next step at 240, 48 ticks after that advance
    // moved the clock to 192.
    EXPECT_EQ(OnTicks(rig.out.events), (std::vector<std::int64_t>{0, 120, 264, 504}));
}

// The answer is how long the caller may wait before advancing again. Advancing late loses no time:
// the 100 ticks take the clock from 106 to 206, past the step at 120, yet the note still ends at
// 120 + 96 = 216.
TEST(ArpeggiatorTest, AdvanceAnswersTheTicksToTheNextEvent)
{
    ArpRig rig;
    rig.arp.Start();
    rig.Press(C);
    EXPECT_EQ(rig.arp.Advance(1), 96);   // the note's end (gate 80)
    EXPECT_EQ(rig.arp.Advance(96), 24);  // the next step
    EXPECT_EQ(rig.arp.Advance(10), 14);
    EXPECT_EQ(rig.arp.Advance(100), 10);  // the step at 120 ends at 216; the clock is at 206

    // Swing -100 puts step 1 on step 0's time: never less than 1.
    ArpRig swung;
    swung.Configure([](Arpeggiator::Settings& s) { s.swing = -100; });
    swung.arp.Start();
    swung.Press(C);
    EXPECT_EQ(swung.arp.Advance(1), 1);
}

// Just enough of a wave sequence for the pool to hold: it reports tempo timing, the kind a phrase
// can align to, and its processing does nothing, so the test sets the record's state and the slot
// clock by hand.
class StandInWaveSequence : public WaveSequencerNoteOwner {
public:
    bool IsSyncAllNotesOn() const override { return false; }
    bool IsNoteTimingInTempoMode() const override { return true; }
    void RunNoteBlock(WaveSequencerSubRateParams&) override {}
    void NoteOff(WaveSequencerSubRateParams&) override {}
    int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot*, int, const ModulationSourceData*, int,
                          WaveSequencerSubRateParams&) override
    {
        return 0;
    }
};

// The correction leads from the slot clock to a step boundary of the sequence. A step of 120 ticks
// is 6 clocks: 3.5 goes forward to 6 (+2.5), while 7.0 goes back to 6 (-1.0). At 480 ticks, or 24
// clocks, 10.0 goes forward to 24 (+14.0).
TEST(ArpeggiatorTest, NewPhraseAlignsToTheOldestTempoWaveSequenceOfTheSlot)
{
    struct Case {
        const char* name;
        bool sequenceActive;
        int noSync;
        int resolutionIndex;
        double clock;       // the slot clock, MIDI clocks since the sequence began
        double correction;  // NaN: none handed back
    };
    // NaN compares equal to nothing, itself included, so a correction left unset is checked with
    // isnan.
    const double none = std::nan("");
    const Case cases[] = {
        {"next boundary of 6 clocks", true, 0, 3, 3.5, 2.5},
        {"last boundary close behind", true, 0, 3, 7.0, -1.0},
        {"24 clocks at 1/4", true, 0, 7, 10.0, 14.0},
        {"no running sequence", false, 0, 3, 3.5, none},
        {"Sync Notes off", true, 1, 3, 3.5, none},
    };
    for (const Case& c : cases) {
        Context context;
        EngineBlockSchedule& schedule = context.GetComponents().Emplace<EngineBlockSchedule>(context);
        WaveSequencerSubRateParamsPool wavePool(context, nullptr, nullptr);
        StandInWaveSequence sequence;
        WaveSequencerSubRateParams* record = wavePool.Acquire(0, &sequence);
        ASSERT_NE(record, nullptr);
        if (c.sequenceActive)
            record->entryState = WaveSequencerSubRateParams::EntryState::kActive;
        // The schedule hands its clocks out read-only, so the test casts that away to place slot
        // 0, the slot the record was acquired for. The clock is fixed point with 32 fraction bits,
        // so 3.5 is stored as 3.5 times 2^32.
        const_cast<SoundingSlotClocks&>(schedule.GetSlotClocks())
            .Set(0, static_cast<std::int64_t>(c.clock * 4294967296.0), 0);

        ArpRig rig(&wavePool);
        rig.Configure([&](Arpeggiator::Settings& s) {
            s.noSync = static_cast<std::uint8_t>(c.noSync);
            s.resolutionIndex = c.resolutionIndex;
        });
        rig.arp.Start();
        double correction = none;
        // The first key after start restarts the phrase without asking.
        EXPECT_TRUE(rig.Press(C, 100, &correction).restart) << c.name;
        EXPECT_TRUE(std::isnan(correction)) << c.name;
        // Empties the note list, which makes the next key begin a new phrase instead of joining
        // the one already running.
        rig.Release(C);
        // From an empty list the phrase starts at the key, aligned when it can be.
        EXPECT_TRUE(rig.Press(E, 100, &correction).restart) << c.name;
        if (std::isnan(c.correction))
            EXPECT_TRUE(std::isnan(correction)) << c.name;
        else
            EXPECT_DOUBLE_EQ(correction, c.correction) << c.name;
        // With a key held the next one asks nothing.
        correction = none;
        EXPECT_FALSE(rig.Press(G, 100, &correction).restart) << c.name;
        EXPECT_TRUE(std::isnan(correction)) << c.name;
    }
}

// Engines built from a context share one event pool, and installing it again returns the same one.
// Neither engine has an output attached, so the notes are read from their lists of sounding notes.
TEST(ArpeggiatorTest, EngineFoundThroughTheContextSharesItsEventPool)
{
    Context context;
    Arpeggiator first(context);
    Arpeggiator second(context);
    ArpEventPool* pool = ArpEventPool::Find(context);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(&ArpEventPool::Install(context), pool);
    EXPECT_EQ(pool->GetRecordCount(), ArpEventPool::kInitialRecords);
    first.Start();
    second.Start();
    first.NoteOn(C, 100, 0, nullptr);
    second.NoteOn(E, 100, 0, nullptr);
    first.Advance(1);
    second.Advance(1);
    EXPECT_EQ(first.GetSoundingNotes()[0].note, C);
    EXPECT_EQ(second.GetSoundingNotes()[0].note, E);
    // Both engines have given their events back once played, so the shared pool is full again.
    EXPECT_EQ(pool->GetFreeCount(), ArpEventPool::kInitialRecords);
}

TEST(ArpeggiatorTest, BadKeysAreLetThroughUntouched)
{
    ArpRig rig;
    rig.arp.Start();
    EXPECT_TRUE(rig.Press(-1).letThrough);
    EXPECT_TRUE(rig.Press(128).letThrough);
    EXPECT_TRUE(rig.Release(200));
    EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 0);
    // Velocity 0 is a note off.
    rig.Press(C);
    // This ends the C held since the line before. As that key was arpeggiated, its end is kept
    // from the track too.
    EXPECT_FALSE(rig.Press(C, 0).letThrough);
    EXPECT_EQ(rig.arp.GetEngine().GetNoteCount(), 0);
}

TEST(ArpeggiatorTest, NoAllocationWhilePlaying)
{
    ArpRig rig;
    rig.Configure([](Arpeggiator::Settings& s) { s.octaveIndex = 3; });
    rig.arp.Start();
    // Counting begins after setup, so the reserves made by the rig and the pool are left out. The
    // recorder holds 4096 events; a longer run would make it grow and fail the count.
    AllocationCountingScope counting;
    for (int round = 0; round < 3; ++round) {
        for (int mode = 0; mode <= 4; ++mode) {
            rig.arp.SelectMode(mode);
            for (int key = 40; key < 56; ++key)
                rig.Press(key, 60 + key);
            rig.Run(600);
            for (int key = 40; key < 56; key += 2)
                rig.Release(key);
            rig.Run(300);
            // Half of the keys are still held here, so panic is tried on a filled list. Releasing
            // them next empties it, and the first key of the next mode restarts the phrase and the
            // rig's counters.
            rig.arp.Panic();
            for (int key = 41; key < 56; key += 2)
                rig.Release(key);
        }
        rig.arp.Stop();
        rig.arp.Start();
    }
    EXPECT_EQ(counting.GetCount(), 0u);
    // The pool must not have grown either, even with 16 keys held and the octave setting raised.
    EXPECT_EQ(rig.pool.GetRecordCount(), ArpEventPool::kInitialRecords);
}

} // namespace ArpeggiatorTests
} // namespace Quorvane::Testing
