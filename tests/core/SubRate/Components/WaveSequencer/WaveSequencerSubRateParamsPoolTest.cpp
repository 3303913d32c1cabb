#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"
#include "TestSupport/AllocationCounter.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane::Testing {
namespace {

using Pool = WaveSequencerSubRateParamsPool;
using Record = WaveSequencerSubRateParams;
using EntryState = Record::EntryState;

// Stands in for the wave sequencer: records what the pool asks of it.
class StandInGenerator : public WaveSequencerNoteOwner {
public:
    bool IsSyncAllNotesOn() const override { return syncAllNotes; }
    bool IsNoteTimingInTempoMode() const override { return tempoMode; }
    void RunNoteBlock(Record& state) override { Log(state, 'B'); }
    void NoteOff(Record& state) override { Log(state, 'N'); }
    int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot* out, int capacity, const ModulationSourceData* voices,
                          int lane, Record& state) override
    {
        // The call is logged before the capacity check, so even a snapshot with no room leaves an
        // entry. With room, one lane is written, and its mappedStep of 5 is a marker the legato
        // test looks for in its own buffer.
        Log(state, 'S');
        snapshotVoices = voices;
        snapshotLane = lane;
        if (capacity < 1)
            return 0;
        out[0].mappedStep = 5;
        return 1;
    }

    // Keeps the first 16 calls and drops later ones without moving count. The allocation test
    // makes far more calls than that inside its counting scope, so the log must neither grow nor
    // write past its end.
    void Log(Record& state, char what)
    {
        if (count < log.size())
            log[count++] = {&state, what};
    }

    // FindSyncReference accepts another generator's note only when both this flag and tempoMode
    // are set. GetPhaseForSync needs tempoMode alone.
    bool syncAllNotes = false;
    bool tempoMode = false;
    struct Call {
        Record* state;
        char what;
    };
    std::array<Call, 16> log{};
    std::size_t count = 0;
    // Arguments of the latest snapshot call, kept so a test can compare them with the chosen
    // record's voice. The lane starts at -1, which no real lane index would match.
    const ModulationSourceData* snapshotVoices = nullptr;
    int snapshotLane = -1;
};

// Target of the pool's growth callback. It counts requests and prepares nothing, so a test decides
// itself when PrepareGrowth runs.
struct GrowthRequests {
    static void Count(void* target) { ++static_cast<GrowthRequests*>(target)->count; }
    int count = 0;
};

class WaveSequencerSubRateParamsPoolTest : public ::testing::Test {
protected:
    WaveSequencerSubRateParamsPoolTest() { pool.SetGrowthRequester(&GrowthRequests::Count, &requests); }

    // A note as the program patch starts it: acquired, waiting for voices,
    // its sounding slot set, two holders attached.
    Record* StartNote(int slot, StandInGenerator& generator, std::array<VoiceInitialState*, 2>* holders = nullptr)
    {
        // Acquire leaves entryState at kFree even though the record is now listed, so the waiting
        // state has to be set here. A refused acquire is passed on as null before the record is
        // touched.
        Record* record = pool.Acquire(slot, &generator);
        if (record == nullptr)
            return nullptr;
        record->entryState = EntryState::kWaitingForVoices;
        record->soundingSlot = static_cast<std::uint32_t>(slot);
        if (holders != nullptr) {
            // Each holder is an initial state taken for a note-on of note 60 at velocity 100.
            // AttachHolder links both ways: the record stores the holder at index i, and the
            // holder's waveSequencerState points back to the record.
            for (int i = 0; i < 2; ++i) {
                (*holders)[i] = voices.initialStates.Acquire(&voices.patch, MidiMessage(0x90, 60, 100));
                pool.AttachHolder(*record, *(*holders)[i], i);
            }
        }
        return record;
    }

    // Copies the slot's list from first to last, so that comparing vectors checks both membership
    // and order.
    std::vector<Record*> SlotOrder(int slot) const
    {
        std::vector<Record*> order;
        for (Record* r = pool.GetSlotList(slot).GetFirst(); r != nullptr; r = Pool::RecordList::GetNext(r))
            order.push_back(r);
        return order;
    }

    void SetClock(int slot, double clocks)
    {
        // GetSlotClocks gives a const view, so the cast is needed to place the clock by hand. It
        // is well defined because the schedule itself is not a const object.
        auto& slotClocks = const_cast<SoundingSlotClocks&>(schedule.GetSlotClocks());
        // Clocks are stored as an integer scaled by 2^32, which keeps binary fractions exact: 3.5
        // becomes 15032385536. The expected phases can therefore be compared without rounding
        // error from this step.
        slotClocks.Set(slot, static_cast<std::int64_t>(clocks * 4294967296.0), 0);
    }

    // Members are built in declaration order. The pool receives the context and the addresses of
    // voices.initialStates and mapPool, so these must stay above it.
    Context context;
    EngineBlockSchedule& schedule = context.GetComponents().Emplace<EngineBlockSchedule>(context);
    RhythmicStepGeneratorStepListMapPool mapPool;
    VoiceFixture voices{16};
    Pool pool{context, &voices.initialStates, &mapPool};
    GrowthRequests requests;
    StandInGenerator generator;
};

// Starts with 96 records plus a prepared step of 16. Growing means taking in the prepared step,
// which is separate from preparing the following one.
TEST_F(WaveSequencerSubRateParamsPoolTest, GrowsBySixteenFromThePreparedStepAndAsksForTheNext)
{
    EXPECT_EQ(pool.GetRecordCount(), 96u);
    EXPECT_EQ(pool.GetFreeCount(), 96u);
    EXPECT_TRUE(pool.IsGrowthPrepared());
    for (int i = 0; i < 96; ++i)
        ASSERT_NE(pool.Acquire(0, &generator), nullptr);
    EXPECT_EQ(pool.GetRecordCount(), 96u);
    EXPECT_EQ(requests.count, 0);

    // The 97th note takes the prepared step in and asks for the next one.
    ASSERT_NE(pool.Acquire(1, &generator), nullptr);
    EXPECT_EQ(pool.GetRecordCount(), 112u);
    // 96 + 16 gives 112 records, and 97 are held, which leaves 15 free.
    EXPECT_EQ(pool.GetFreeCount(), 15u);
    EXPECT_FALSE(pool.IsGrowthPrepared());
    EXPECT_EQ(requests.count, 1);
    // Asked once until it is prepared.
    ASSERT_NE(pool.Acquire(1, &generator), nullptr);
    EXPECT_EQ(requests.count, 1);

    pool.PrepareGrowth();
    EXPECT_TRUE(pool.IsGrowthPrepared());
    // 98 records are held at this point, so these 14 acquires use up the free list exactly. The
    // next acquire is the one that must take in the step prepared above.
    for (int i = 99; i <= 112; ++i)
        ASSERT_NE(pool.Acquire(0, &generator), nullptr);
    EXPECT_EQ(pool.GetRecordCount(), 112u);
    ASSERT_NE(pool.Acquire(0, &generator), nullptr);  // the 113th
    EXPECT_EQ(pool.GetRecordCount(), 128u);
    EXPECT_EQ(pool.GetSlotList(0).GetCount() + pool.GetSlotList(1).GetCount(), 113u);
}

TEST_F(WaveSequencerSubRateParamsPoolTest, AnAudioThreadWithNothingPreparedIsRefusedAndTheQueueGrowsThePool)
{
    // A pool installed in a context, asking through the context's task queue.
    Context engine;
    engine.GetComponents().Emplace<VoiceInitialStatePool>(8);
    Pool& installed = Pool::Install(engine);
    EXPECT_EQ(&installed, Pool::Find(engine));
    // A second Install on the same context returns the pool already there. Installing also makes a
    // step map pool available and registers the pool as the detach target of the voice initial
    // states.
    EXPECT_EQ(&installed, &Pool::Install(engine));
    EXPECT_NE(RhythmicStepGeneratorStepListMapPool::Find(engine), nullptr);
    EXPECT_EQ(engine.GetComponent<VoiceInitialStatePool>()->GetWaveSequencerStateDetachTarget(), &installed);

    AudioThreadRegistry& threads = engine.GetAudioThreadRegistry();
    // Makes the test's own thread count as an audio thread: it is recorded as the block runner and
    // the engine is marked as running. Without this the pool would be free to grow inside Acquire
    // and nothing would be refused.
    threads.RecordBlockRunner();
    threads.SetRunning(true);
    ASSERT_TRUE(engine.IsOnAudioThread());
    {
        AllocationCountingScope counting;
        // Takes the initial 96 and the 16 prepared records. The 113th acquire then finds nothing
        // left and must return null rather than allocate.
        for (std::size_t i = 0; i < Pool::kInitialRecords + Pool::kGrowthRecords; ++i)
            ASSERT_NE(installed.Acquire(0, &generator), nullptr);
        EXPECT_EQ(installed.Acquire(0, &generator), nullptr);
        EXPECT_EQ(counting.GetCount(), 0u);
    }
    EXPECT_EQ(installed.GetRefusedCount(), 1u);
    EXPECT_EQ(installed.GetRecordCount(), 112u);
    // Ends the audio thread role before the queue is drained, since preparing a growth step
    // allocates.
    threads.SetRunning(false);

    // The control side runs the queued request.
    EXPECT_FALSE(installed.IsGrowthPrepared());
    // One task is queued, although acquires both took in the prepared step and later ran dry.
    // Draining only prepares the step; the record count rises from 112 to 128 at the next acquire.
    EXPECT_EQ(engine.DrainSubrateTasks(), 1u);
    EXPECT_TRUE(installed.IsGrowthPrepared());
    EXPECT_NE(installed.Acquire(0, &generator), nullptr);
    EXPECT_EQ(installed.GetRecordCount(), 128u);
}

TEST_F(WaveSequencerSubRateParamsPoolTest, OffTheAudioThreadsAnEmptyPoolGrowsAtOnce)
{
    // With a requester that does nothing, the step taken in at the 97th acquire is never replaced.
    // The 113th therefore meets an empty pool, and since this thread is no audio thread the pool
    // grows inside the call instead of refusing.
    pool.SetGrowthRequester([](void*) {}, nullptr);  // nothing gets prepared
    for (int i = 0; i < 112; ++i)
        ASSERT_NE(pool.Acquire(0, &generator), nullptr);
    EXPECT_FALSE(pool.IsGrowthPrepared());
    EXPECT_NE(pool.Acquire(0, &generator), nullptr);
    EXPECT_EQ(pool.GetRecordCount(), 128u);
    EXPECT_EQ(pool.GetRefusedCount(), 0u);
}

TEST_F(WaveSequencerSubRateParamsPoolTest, AcquireResetsTheRecordStampsItAndListsItInAcquisitionOrder)
{
    Record* first = pool.Acquire(0, &generator);
    ASSERT_NE(first, nullptr);
    // A used record: a step map held, fields set, outputs written.
    std::uint32_t seed = 1;
    // The map entry is taken before mapsFree is read, so mapsFree counts it as in use. The later
    // mapsFree + 1 proves that the entry went back and did not leak with the old note.
    first->records[2].mapEntry = mapPool.Acquire(seed, 0, 7);
    first->records[2].step = 5;
    first->started = 1;
    first->entryState = EntryState::kActive;
    first->attachedVoiceCount = 2;
    first->currentVoice = 1;
    first->timing.clockStartTick = 40;
    first->outputs[1].value[2] = 0.5f;
    first->voices[0] = &voices.pool.GetVoice(0);
    const int mapsFree = mapPool.GetFreeCount();
    pool.Free(0, *first);
    EXPECT_EQ(first->entryState, EntryState::kFree);

    // Two advances make the block count 2, which Acquire stamps into noteIdentity below.
    // FindSyncReference later compares these stamps.
    context.GetSubrateBlockCount().Advance();
    context.GetSubrateBlockCount().Advance();
    StandInGenerator other;
    Record* again = pool.Acquire(1, &other);
    // The record freed last is the next one handed out, even for another slot. Several tests rely
    // on this to get the same record back, so a change of reuse order would break them.
    EXPECT_EQ(again, first);  // the free list's end
    EXPECT_EQ(mapPool.GetFreeCount(), mapsFree + 1);
    EXPECT_EQ(again->records[2].mapEntry, -1);
    EXPECT_EQ(again->records[2].step, 0);
    EXPECT_EQ(again->started, 0);
    EXPECT_EQ(again->entryState, EntryState::kFree);
    EXPECT_EQ(again->attachedVoiceCount, 0u);
    EXPECT_EQ(again->currentVoice, 0u);
    EXPECT_EQ(again->timing.clockStartTick, 0);
    EXPECT_EQ(again->outputs[1].value[2], 0.0f);
    EXPECT_EQ(again->voices[0], nullptr);
    EXPECT_EQ(again->noteIdentity, 2u);
    EXPECT_EQ(again->generator, &other);
    // The owner is an untyped pointer, so the expected address is first converted to the base
    // class. That way the comparison holds wherever the base part lies inside the object.
    EXPECT_EQ(again->owner, static_cast<const void*>(static_cast<WaveSequencerNoteOwner*>(&other)));

    Record* a = pool.Acquire(0, &generator);
    Record* b = pool.Acquire(0, &generator);
    Record* c = pool.Acquire(0, &generator);
    EXPECT_EQ(SlotOrder(0), (std::vector<Record*>{a, b, c}));
    EXPECT_EQ(SlotOrder(1), (std::vector<Record*>{again}));
    pool.Free(0, *b);
    EXPECT_EQ(SlotOrder(0), (std::vector<Record*>{a, c}));
    // Freeing twice, or under the other slot's number, changes nothing more.
    const std::size_t free = pool.GetFreeCount();
    pool.Free(0, *b);
    // This record is listed under slot 1 but freed with slot 0. It is still freed and leaves its
    // own list, which gives the single extra free record, while the repeated free of b adds none.
    pool.Free(0, *again);
    EXPECT_EQ(pool.GetFreeCount(), free + 1);
    EXPECT_TRUE(pool.GetSlotList(1).IsEmpty());
}

TEST_F(WaveSequencerSubRateParamsPoolTest, DetachingTheFirstHolderLeavesItReleasingTheSecondFreesIt)
{
    std::array<VoiceInitialState*, 2> holders{};
    Record* record = StartNote(1, generator, &holders);
    ASSERT_NE(record, nullptr);
    record->entryState = EntryState::kActive;
    EXPECT_EQ(holders[0]->waveSequencerState, record);
    EXPECT_EQ(holders[1]->waveSequencerState, record);

    // Losing one of two holders moves an active record to kReleasing and clears the links on both
    // sides. It stays in the slot list until the last holder goes.
    pool.DetachHolder(*record, *holders[1]);
    EXPECT_EQ(record->entryState, EntryState::kReleasing);
    EXPECT_EQ(record->holders[1], nullptr);
    EXPECT_EQ(holders[1]->waveSequencerState, nullptr);
    EXPECT_TRUE(pool.GetSlotList(1).Contains(record));

    pool.DetachHolder(*record, *holders[0]);
    EXPECT_EQ(record->entryState, EntryState::kFree);
    EXPECT_TRUE(pool.GetSlotList(1).IsEmpty());
    EXPECT_EQ(pool.GetFreeCount(), 96u);

    // A stale detach of a free record does nothing.
    pool.DetachHolder(*record, *holders[0]);
    EXPECT_EQ(pool.GetFreeCount(), 96u);
}

// Every way a wave-sequence voice ends gives its holder back to the record,
// also before the voice started (the patch is not told of such a voice).
TEST_F(WaveSequencerSubRateParamsPoolTest, VoicesFreedBeforeTheyStartedDetachTheirHolders)
{
    std::array<VoiceInitialState*, 2> holders{};
    Record* record = StartNote(0, generator, &holders);
    ASSERT_NE(record, nullptr);
    // The voice takes over the holder, so freeing the voice returns the holder to the initial
    // state pool, and that in turn detaches it from the record.
    Voice* first = voices.pool.AllocateVoice(holders[0], nullptr, nullptr);
    Voice* second = voices.pool.AllocateVoice(holders[1], nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_FALSE(first->HasStarted());

    voices.pool.FreeVoice(*first);
    EXPECT_EQ(record->entryState, EntryState::kReleasing);
    voices.pool.FreeVoice(*second);
    // The patch heard of neither voice, so the record cannot depend on a patch callback to be
    // freed. The detach through the initial state pool has to do it.
    EXPECT_EQ(voices.patch.counts[FakeVoicePatch::FREE], 0);
    EXPECT_EQ(record->entryState, EntryState::kFree);
    EXPECT_EQ(pool.GetFreeCount(), 96u);
    EXPECT_EQ(voices.initialStates.GetUsedCount(), 0u);

    // A holder given back without ever getting a voice (a dropped request).
    Record* dropped = StartNote(0, generator, &holders);
    voices.initialStates.Release(holders[0]);
    voices.initialStates.Release(holders[1]);
    EXPECT_EQ(dropped->entryState, EntryState::kFree);
    EXPECT_EQ(pool.GetFreeCount(), 96u);
}

TEST_F(WaveSequencerSubRateParamsPoolTest, FreeAndDetachLetsTheHoldersGoForGood)
{
    std::array<VoiceInitialState*, 2> holders{};
    Record* record = StartNote(0, generator, &holders);
    record->voices[0] = &voices.pool.GetVoice(0);
    record->voices[1] = &voices.pool.GetVoice(1);
    pool.FreeAndDetach(0, *record);
    EXPECT_EQ(record->holders[0], nullptr);
    EXPECT_EQ(record->voices[1], nullptr);
    EXPECT_EQ(holders[0]->waveSequencerState, nullptr);
    EXPECT_EQ(holders[1]->waveSequencerState, nullptr);

    // The record plays another note; the old holders' end leaves it alone.
    Record* next = StartNote(0, generator);
    // The reuse must give the same record, otherwise the releases below could not show whether old
    // holders still reach it.
    ASSERT_EQ(next, record);
    next->entryState = EntryState::kActive;
    // FreeAndDetach cleared the holders' back pointers, so these releases find no record. A
    // pointer left behind would push the new note out of kActive.
    voices.initialStates.Release(holders[0]);
    voices.initialStates.Release(holders[1]);
    EXPECT_EQ(next->entryState, EntryState::kActive);
    EXPECT_TRUE(pool.GetSlotList(0).Contains(next));
}

TEST_F(WaveSequencerSubRateParamsPoolTest, FindsTheSyncReference)
{
    StandInGenerator syncedTempo;
    syncedTempo.syncAllNotes = true;
    syncedTempo.tempoMode = true;
    StandInGenerator syncedTime;
    syncedTime.syncAllNotes = true;
    StandInGenerator tempoOnly;
    tempoOnly.tempoMode = true;

    EXPECT_EQ(pool.FindSyncReference(0, &generator), nullptr);

    Record* time = pool.Acquire(0, &syncedTime);
    Record* plain = pool.Acquire(0, &tempoOnly);
    // One generator syncs all notes without tempo mode and the other has tempo mode without sync,
    // so neither note qualifies as a reference for a different generator.
    EXPECT_EQ(pool.FindSyncReference(0, &generator), nullptr);

    // Moves the block count to 1, so that the identity reduced by one below is 0 and does not wrap
    // under zero.
    context.GetSubrateBlockCount().Advance();
    Record* later = pool.Acquire(0, &syncedTempo);
    Record* earlier = pool.Acquire(0, &syncedTempo);
    earlier->noteIdentity = later->noteIdentity - 1;
    Record* tie = pool.Acquire(0, &syncedTempo);
    tie->noteIdentity = earlier->noteIdentity;
    EXPECT_EQ(pool.FindSyncReference(0, &generator), earlier);  // smallest identity, earlier on a tie
    EXPECT_EQ(pool.FindSyncReference(1, &generator), nullptr);

    // A note of the generator itself comes first, however late.
    Record* own = pool.Acquire(0, &generator);
    Record* ownLater = pool.Acquire(0, &generator);
    EXPECT_EQ(pool.FindSyncReference(0, &generator), own);
    // For its own notes a generator gets the first in acquisition order, not the smallest
    // identity: later has identity 1 and still wins over earlier with 0.
    EXPECT_EQ(pool.FindSyncReference(0, &syncedTempo), later);
    pool.Free(0, *own);
    EXPECT_EQ(pool.FindSyncReference(0, &generator), ownLater);
    (void)time;
    (void)plain;
}

// The offset leads from the clock to a cycle boundary counted from the reference note's start.
// With length 4, start 0 and clock 1, the next boundary is 3 away; that is above 0.7 * 4 = 2.8, so
// the result is 3 - 4 = -1. At clock 3.5 only 0.5 remains, and it is returned as it is.
TEST_F(WaveSequencerSubRateParamsPoolTest, PhaseForSync)
{
    StandInGenerator tempo;
    tempo.tempoMode = true;
    struct Case {
        double start;
        double clock;
        std::uint32_t length;
        double offset;
    };
    const Case cases[] = {
        {0.0, 1.0, 4, -1.0},     // just past a boundary: back to it
        {0.0, 3.5, 4, 0.5},      // ahead to the next one
        {0.0, 8.0, 4, 0.0},      // on a boundary: x = L, above 0.7 L
        {2.25, 3.0, 4, -0.75},   // the note's start position counts
        {10.0, 12.75, 4, 1.25},  // 0.3 L or more back: forward
        {5.0, 4.0, 4, 1.0},      // started after the clock position
        {0.0, 100.5, 96, -4.5},  // a longer cycle
    };
    Record* record = pool.Acquire(1, &tempo);
    record->entryState = EntryState::kActive;
    for (const Case& c : cases) {
        // The start position is held as a whole tick and a fraction, so 2.25 becomes 2 and 0.25.
        // Dropping the fraction would turn the expected -0.75 into -1.
        record->timing.clockStartTick = static_cast<std::int32_t>(c.start);
        record->timing.clockStartFraction = static_cast<float>(c.start - static_cast<std::int32_t>(c.start));
        SetClock(1, c.clock);
        const Pool::SyncPhase phase = pool.GetPhaseForSync(c.length, 1, false);
        EXPECT_TRUE(phase.found) << c.clock;
        EXPECT_DOUBLE_EQ(phase.offset, c.offset) << "start " << c.start << " clock " << c.clock;
    }
    // Slot 0 has no records, so the search reports not found instead of a phase.
    EXPECT_FALSE(pool.GetPhaseForSync(4, 0, false).found);
}

TEST_F(WaveSequencerSubRateParamsPoolTest, PhaseForSyncTakesTheFirstActiveTempoRecordFromTheChosenEnd)
{
    StandInGenerator tempo;
    tempo.tempoMode = true;
    // This record is active but not in tempo mode, and the next is in tempo mode but still
    // waiting. Each fails one of the two conditions, and a failed search gives offset 0.
    Record* time = pool.Acquire(0, &generator);
    time->entryState = EntryState::kActive;
    Record* waiting = pool.Acquire(0, &tempo);
    waiting->entryState = EntryState::kWaitingForVoices;
    const Pool::SyncPhase none = pool.GetPhaseForSync(4, 0, true);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.offset, 0.0);

    Record* old = pool.Acquire(0, &tempo);
    old->entryState = EntryState::kActive;
    old->timing.clockStartTick = 0;
    Record* young = pool.Acquire(0, &tempo);
    young->entryState = EntryState::kActive;
    young->timing.clockStartTick = 1;
    // The releasing record is the newest in the list, so a search from that end has to pass over
    // it to reach the young note.
    Record* releasing = pool.Acquire(0, &tempo);
    releasing->entryState = EntryState::kReleasing;
    SetClock(0, 3.0);
    EXPECT_DOUBLE_EQ(pool.GetPhaseForSync(4, 0, false).offset, 1.0);  // elapsed 3 since the old note
    EXPECT_DOUBLE_EQ(pool.GetPhaseForSync(4, 0, true).offset, 2.0);   // elapsed 2 since the young one
}

TEST_F(WaveSequencerSubRateParamsPoolTest, LegatoTransferSnapshotsTheNewestOrOldestActiveNoteOfThePatch)
{
    FakeVoicePatch otherPatch;
    // Takes an initial state for the given patch and allocates a voice on it. TransferLegato tells
    // by a record's voices which patch the note belongs to.
    auto voiceOf = [&](VoicePatch* patch, int note) {
        VoiceInitialState* state = voices.initialStates.Acquire(patch, MidiMessage(0x90, note, 100));
        return voices.pool.AllocateVoice(state, nullptr, nullptr);
    };
    Record* other = pool.Acquire(0, &generator);
    other->entryState = EntryState::kActive;
    other->voices[0] = voiceOf(&otherPatch, 50);
    Record* old = pool.Acquire(0, &generator);
    old->entryState = EntryState::kActive;
    old->voices[0] = voiceOf(&voices.patch, 60);
    Record* young = pool.Acquire(0, &generator);
    young->entryState = EntryState::kActive;
    young->voices[0] = voiceOf(&voices.patch, 62);
    // The newest record belongs to the right patch but is only waiting, and the oldest is active
    // but of another patch. Both ends of the list therefore hold a record that must be skipped.
    Record* waiting = pool.Acquire(0, &generator);
    waiting->entryState = EntryState::kWaitingForVoices;
    waiting->voices[0] = voiceOf(&voices.patch, 64);

    std::array<RhythmicStepGeneratorLaneSnapshot, 8> target{};
    // Starts at -1 so that the test can tell a count written by the pool from an untouched
    // variable. A failed transfer writes 0.
    int written = -1;
    ASSERT_TRUE(pool.TransferLegato(&voices.patch, 0, target.data(), 8, true, &written));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(target[0].mappedStep, 5);
    ASSERT_EQ(generator.count, 1u);
    EXPECT_EQ(generator.log[0].state, young);
    EXPECT_EQ(generator.snapshotVoices, young->voices[0]->GetVector());
    EXPECT_EQ(generator.snapshotLane, young->voices[0]->GetVectorLane());

    ASSERT_TRUE(pool.TransferLegato(&voices.patch, 0, target.data(), 8, false, &written));
    EXPECT_EQ(generator.log[1].state, old);
    EXPECT_FALSE(pool.TransferLegato(&voices.patch, 1, target.data(), 8, true, &written));
    EXPECT_EQ(written, 0);
    FakeVoicePatch silent;
    EXPECT_FALSE(pool.TransferLegato(&silent, 0, target.data(), 8, true));
}

TEST_F(WaveSequencerSubRateParamsPoolTest, NoteOffOfAllAndTheSlotStepVisitActiveRecordsOfTheSlotInOrder)
{
    Record* a = pool.Acquire(0, &generator);
    Record* waiting = pool.Acquire(0, &generator);
    Record* b = pool.Acquire(0, &generator);
    Record* releasing = pool.Acquire(0, &generator);
    // An active record may have no generator. The slot step and the note-off must skip it rather
    // than call through null.
    Record* ownerless = pool.Acquire(0, nullptr);
    Record* elsewhere = pool.Acquire(1, &generator);
    for (Record* r : {a, b, ownerless, elsewhere})
        r->entryState = EntryState::kActive;
    waiting->entryState = EntryState::kWaitingForVoices;
    releasing->entryState = EntryState::kReleasing;

    pool.RunSlotStep(0);
    pool.NoteOffAll(0);
    ASSERT_EQ(generator.count, 4u);
    // The step runs over the whole slot before the note-off does, and each walk keeps acquisition
    // order. The waiting, releasing and ownerless records and the one in slot 1 leave no entry.
    const std::pair<Record*, char> expected[] = {{a, 'B'}, {b, 'B'}, {a, 'N'}, {b, 'N'}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(generator.log[i].state, expected[i].first) << i;
        EXPECT_EQ(generator.log[i].what, expected[i].second) << i;
    }
    pool.RunSlotStep(1);
    EXPECT_EQ(generator.log[4].state, elsewhere);
}

// A note step that ends the note (its last voice goes) does not cut the walk.
TEST_F(WaveSequencerSubRateParamsPoolTest, TheSlotStepSurvivesANoteFreedDuringItsBlock)
{
    // Frees one chosen record from inside its own block call, while the pool is still walking the
    // slot list. The walk must not need that record's list link after the call, or c would be
    // missed.
    struct FreeingGenerator : StandInGenerator {
        void RunNoteBlock(Record& state) override
        {
            Log(state, 'B');
            if (&state == victim)
                pool->Free(0, state);
        }
        Pool* pool = nullptr;
        Record* victim = nullptr;
    } freeing;
    // Must be set before the slot step, because the block call uses this pointer when it reaches
    // the victim.
    freeing.pool = &pool;
    Record* a = pool.Acquire(0, &freeing);
    Record* b = pool.Acquire(0, &freeing);
    Record* c = pool.Acquire(0, &freeing);
    for (Record* r : {a, b, c})
        r->entryState = EntryState::kActive;
    freeing.victim = b;
    pool.RunSlotStep(0);
    ASSERT_EQ(freeing.count, 3u);
    EXPECT_EQ(freeing.log[2].state, c);
    EXPECT_EQ(SlotOrder(0), (std::vector<Record*>{a, c}));
}

TEST_F(WaveSequencerSubRateParamsPoolTest, AudioSideOperationsAllocateNothing)
{
    StandInGenerator tempo;
    tempo.tempoMode = true;
    tempo.syncAllNotes = true;
    std::array<RhythmicStepGeneratorLaneSnapshot, 8> target{};
    std::array<VoiceInitialState*, 2> holders{};
    // Leaves exactly 1 record free, the growth step prepared.
    for (int i = 0; i < 95; ++i)
        pool.Acquire(i & 1, &tempo)->entryState = EntryState::kActive;
    SetClock(0, 7.5);
    // Counting begins after the setup, so the arrays, the 95 notes and the clock are outside it.
    AllocationCountingScope counting;
    for (int round = 0; round < 3; ++round) {
        // Each round takes the one free record and gives it back when both holders are released.
        // The rounds thus never reach the growth step, which is left for the acquires after the
        // loop.
        Record* record = StartNote(0, tempo, &holders);
        ASSERT_NE(record, nullptr);
        record->entryState = EntryState::kActive;
        record->masterState = pool.FindSyncReference(0, &tempo);
        pool.GetPhaseForSync(96, 0, true);
        pool.TransferLegato(&voices.patch, 0, target.data(), 8, true);
        pool.RunSlotStep(0);
        pool.NoteOffAll(0);
        voices.initialStates.Release(holders[0]);
        voices.initialStates.Release(holders[1]);
    }
    // Past the end of the free list: the prepared step is taken in.
    ASSERT_NE(pool.Acquire(0, &tempo), nullptr);
    // The acquire before this one takes the 96th and last free record, so this one takes in the
    // prepared 16. The count ends at 112 with no allocation.
    ASSERT_NE(pool.Acquire(0, &tempo), nullptr);
    Record* last = pool.Acquire(1, &tempo);
    pool.FreeAndDetach(1, *last);
    EXPECT_EQ(counting.GetCount(), 0u);
    EXPECT_EQ(pool.GetRecordCount(), 112u);
}

TEST(WaveSequencerSubRateParamsPoolLifetimeTest, DestroyedWithItsContextAndRemovesItsDetach)
{
    // Declared outside the inner block so that it outlives the context and the pool, which is the
    // order of destruction being tested.
    VoiceInitialStatePool states(4);
    VoiceInitialState* holder = states.Acquire(nullptr, MidiMessage(0x90, 60, 100));
    {
        Context context;
        // The pool is owned by the context and registers itself with the initial state pool when
        // built. It also works without a step map pool.
        Pool& pool = context.GetComponents().Emplace<Pool>(context, &states, nullptr);
        StandInGenerator generator;
        Record* record = pool.Acquire(0, &generator);
        pool.AttachHolder(*record, *holder, 0);
        EXPECT_EQ(states.GetWaveSequencerStateDetachTarget(), &pool);
    }
    EXPECT_EQ(states.GetWaveSequencerStateDetachTarget(), nullptr);
    // The record was still attached when the pool went away, so the pool has to clear the holder's
    // pointer as well as its own registration. Otherwise the release below would reach into
    // destroyed objects.
    EXPECT_EQ(holder->waveSequencerState, nullptr);
    states.Release(holder);
    EXPECT_EQ(states.GetUsedCount(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
