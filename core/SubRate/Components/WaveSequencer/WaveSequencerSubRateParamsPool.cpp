/*
 * Keeps a fixed stock of note-state records moving between a free list and one ordered list per
 * slot, so that notes can start and end without allocating on the audio thread. Acquire moves a
 * record from the free list into a slot list; Free, reached directly or when the last holder
 * detaches, moves it back. Batches own the records, while the lists only link them. Growth crosses
 * threads through two atomics: a control thread leaves a finished batch in mPrepared, and Acquire
 * takes it over when the free list is empty.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

#include <cmath>

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateBlockCount.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"

namespace Quorvane {

namespace {

constexpr double kFixedOne = 4294967296.0;  // 1.0 in 32.32 fixed point

using EntryState = WaveSequencerSubRateParams::EntryState;

} // namespace

WaveSequencerSubRateParamsPool::WaveSequencerSubRateParamsPool(Context& context,
                                                               VoiceInitialStatePool* initialStates,
                                                               RhythmicStepGeneratorStepListMapPool* mapPool)
    : mContext(context), mInitialStates(initialStates), mMapPool(mapPool)
{
    // The first batch is linked in at once, while the second stays aside in mPrepared, so the
    // first shortage is covered before any request has been answered.
    Adopt(MakeBatch(kInitialRecords));
    PrepareGrowth();
    if (mInitialStates != nullptr)
        mInitialStates->SetWaveSequencerStateDetach(&DetachFromInitialState, this);
}

WaveSequencerSubRateParamsPool::~WaveSequencerSubRateParamsPool()
{
    // The hook is cleared only while it still points at this pool; one set later for another
    // target stays in place.
    if (mInitialStates != nullptr && mInitialStates->GetWaveSequencerStateDetachTarget() == this)
        mInitialStates->SetWaveSequencerStateDetach(nullptr, nullptr);
    // Records in use may still be referred to by initial states, so those links are cleared before
    // the batches delete the records. The lists are emptied first because their links live inside
    // the records.
    for (RecordList& list : mSlots) {
        while (Record* record = list.PopFront())
            LetHoldersGo(*record);
    }
    while (mFree.PopFront() != nullptr) {
    }
    // A prepared batch is held by a raw pointer in the atomic and belongs to no unique_ptr, so it
    // has to be deleted by hand.
    delete mPrepared.exchange(nullptr, std::memory_order_acq_rel);
    // Iteratively, so that a long chain of batches does not recurse.
    while (mBatches) {
        std::unique_ptr<Batch> next = std::move(mBatches->next);
        mBatches = std::move(next);
    }
}

WaveSequencerSubRateParamsPool& WaveSequencerSubRateParamsPool::Install(Context& context)
{
    if (WaveSequencerSubRateParamsPool* pool = Find(context))
        return *pool;
    RhythmicStepGeneratorStepListMapPool& mapPool = RhythmicStepGeneratorStepListMapPool::Install(context);
    return context.GetComponents().Emplace<WaveSequencerSubRateParamsPool>(
        context, context.GetComponent<VoiceInitialStatePool>(), &mapPool);
}

WaveSequencerSubRateParamsPool* WaveSequencerSubRateParamsPool::Find(const Context& context)
{
    return context.GetComponent<WaveSequencerSubRateParamsPool>();
}

// Builds records without touching any list or counter of the pool, which lets PrepareGrowth run it
// on a control thread while the sub-rate pass is using the lists.
std::unique_ptr<WaveSequencerSubRateParamsPool::Batch> WaveSequencerSubRateParamsPool::MakeBatch(
    std::size_t count) const
{
    auto batch = std::make_unique<Batch>();
    batch->records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        batch->records.push_back(std::make_unique<Record>(mMapPool));
    return batch;
}

// Links the records into the free list and puts the batch at the head of the owning chain. Only
// pointers move here, so the audio thread can adopt a prepared batch without allocating.
void WaveSequencerSubRateParamsPool::Adopt(std::unique_ptr<Batch> batch)
{
    for (const std::unique_ptr<Record>& record : batch->records)
        mFree.PushBack(record.get());
    mRecordCount += batch->records.size();
    batch->next = std::move(mBatches);
    mBatches = std::move(batch);
}

void WaveSequencerSubRateParamsPool::PrepareGrowth()
{
    // The flag is cleared before the check and the build, so a shortage noticed from now on can
    // post a new request instead of being swallowed by this one.
    mGrowthRequested.store(false, std::memory_order_release);
    if (mPrepared.load(std::memory_order_acquire) != nullptr)
        return;
    std::unique_ptr<Batch> batch = MakeBatch(kGrowthRecords);
    Batch* expected = nullptr;
    // Ownership passes to the atomic only if the exchange succeeds. If another call stored a batch
    // in the meantime, this one is still owned by the unique_ptr and is deleted on return.
    if (mPrepared.compare_exchange_strong(expected, batch.get(), std::memory_order_acq_rel))
        batch.release();
}

void WaveSequencerSubRateParamsPool::SetGrowthRequester(GrowthRequester requester, void* target)
{
    mRequester = requester;
    mRequesterTarget = requester != nullptr ? target : nullptr;
}

void WaveSequencerSubRateParamsPool::RequestThroughTaskQueue(void* target)
{
    Context* context = static_cast<Context*>(target);
    // The task finds the pool again when it runs: it may be gone by then.
    const bool queued = context->GetSubrateTaskQueue().PostFromAudio(kNoObjectId, [context] {
        if (WaveSequencerSubRateParamsPool* pool = Find(*context))
            pool->PrepareGrowth();
    });
    // No task will run to clear the flag after a failed post, so it is cleared here; otherwise
    // RequestGrowthIfLow would return early on every later shortage.
    if (!queued) {
        if (WaveSequencerSubRateParamsPool* pool = Find(*context))
            pool->mGrowthRequested.store(false, std::memory_order_release);
    }
}

void WaveSequencerSubRateParamsPool::RequestGrowthIfLow()
{
    if (mFree.GetCount() >= kGrowthRecords || IsGrowthPrepared())
        return;
    // The exchange lets one caller through per request, so a run of acquires at a low level posts
    // a single task.
    if (mGrowthRequested.exchange(true, std::memory_order_acq_rel))
        return;
    if (mRequester != nullptr)
        mRequester(mRequesterTarget);
    else
        RequestThroughTaskQueue(&mContext);
}

// With 96 records and 16 prepared, the first 96 acquires empty the free list without a request,
// because a batch is already prepared. The 97th adopts the 16, takes one, and then asks for more,
// since 15 are free and nothing is prepared.
WaveSequencerSubRateParams* WaveSequencerSubRateParamsPool::Acquire(int slot, WaveSequencerNoteOwner* generator)
{
    if (mFree.IsEmpty()) {
        if (Batch* prepared = mPrepared.exchange(nullptr, std::memory_order_acq_rel))
            Adopt(std::unique_ptr<Batch>(prepared));
        else if (!mContext.IsOnAudioThread())
            Adopt(MakeBatch(kGrowthRecords));
    }
    // The last record is the one freed most recently, so records are reused in last-in, first-out
    // order.
    Record* record = mFree.GetLast();
    if (record == nullptr) {
        mRefused.fetch_add(1, std::memory_order_relaxed);
        RequestGrowthIfLow();
        return nullptr;
    }
    mFree.Remove(record);
    // Reset comes before the fields below, which describe the new note and would otherwise be at
    // risk of being wiped.
    record->Reset();
    record->noteIdentity = mContext.GetBlockCount();
    mSlots[SlotIndex(slot)].PushBack(record);
    record->generator = generator;
    record->owner = generator;
    record->ClearOutputs();
    RequestGrowthIfLow();
    return record;
}

void WaveSequencerSubRateParamsPool::AttachHolder(Record& record, VoiceInitialState& holder, int holderSlot)
{
    if (holderSlot != 0 && holderSlot != 1)
        return;
    record.holders[holderSlot] = &holder;
    holder.waveSequencerState = &record;
}

// Called for each holder in turn: with two attached, the first call leaves the record in its slot
// list as releasing, and the second returns it to the free list.
void WaveSequencerSubRateParamsPool::DetachHolder(Record& record, VoiceInitialState& holder)
{
    for (VoiceInitialState*& slot : record.holders) {
        if (slot == &holder)
            slot = nullptr;
    }
    // The holder may have been linked to a different record since, so its link is cleared only if
    // it still points here.
    if (holder.waveSequencerState == &record)
        holder.waveSequencerState = nullptr;
    if (mFree.Contains(&record))
        return;
    if (record.holders[0] != nullptr || record.holders[1] != nullptr)
        record.entryState = EntryState::kReleasing;
    else
        Free(static_cast<int>(record.soundingSlot), record);
}

void WaveSequencerSubRateParamsPool::LetHoldersGo(Record& record)
{
    for (VoiceInitialState*& holder : record.holders) {
        if (holder != nullptr && holder->waveSequencerState == &record)
            holder->waveSequencerState = nullptr;
        holder = nullptr;
    }
}

void WaveSequencerSubRateParamsPool::Unlink(Record& record)
{
    // The list the record is in decides, whatever slot the caller names.
    for (RecordList& list : mSlots) {
        if (list.Contains(&record)) {
            list.Remove(&record);
            return;
        }
    }
}

void WaveSequencerSubRateParamsPool::Free(int slot, Record& record)
{
    (void)slot;
    // Freeing twice is harmless: without this check the record would be unlinked and appended
    // again.
    if (mFree.Contains(&record))
        return;
    // Unlink searches this pool's slot lists only. A record still in some list afterwards belongs
    // elsewhere and is left untouched.
    Unlink(record);
    if (RecordList::GetListOf(&record) != nullptr)
        return;  // not one of this pool's
    LetHoldersGo(record);
    record.entryState = EntryState::kFree;
    mFree.PushBack(&record);
}

void WaveSequencerSubRateParamsPool::FreeAndDetach(int slot, Record& record)
{
    // Holders and voices are cleared even if the record turns out to be free already, because Free
    // returns early in that case.
    LetHoldersGo(record);
    record.voices[0] = nullptr;
    record.voices[1] = nullptr;
    Free(slot, record);
}

WaveSequencerSubRateParams* WaveSequencerSubRateParamsPool::FindSyncReference(
    int slot, const WaveSequencerNoteOwner* generator) const
{
    Record* earliest = nullptr;
    const RecordList& list = mSlots[SlotIndex(slot)];
    for (Record* record = list.GetFirst(); record != nullptr; record = RecordList::GetNext(record)) {
        // The list runs from oldest to newest, so the first match is the generator's oldest record
        // and wins over any candidate found so far.
        if (record->generator == generator)
            return record;
        const WaveSequencerNoteOwner* other = record->generator;
        if (other == nullptr || !other->IsSyncAllNotesOn() || !other->IsNoteTimingInTempoMode())
            continue;
        // On equal note identities the record already found stays, which is the one acquired
        // first.
        if (earliest == nullptr || SubrateBlockCount::IsBefore(record->noteIdentity, earliest->noteIdentity))
            earliest = record;
    }
    return earliest;
}

WaveSequencerSubRateParamsPool::SyncPhase WaveSequencerSubRateParamsPool::GetPhaseForSync(std::uint32_t cycleLength,
                                                                                          int slot,
                                                                                          bool newestFirst) const
{
    SyncPhase answer;
    if (cycleLength == 0)
        return answer;
    const RecordList& list = mSlots[SlotIndex(slot)];
    const Record* chosen = nullptr;
    for (Record* record = newestFirst ? list.GetLast() : list.GetFirst(); record != nullptr;
         record = newestFirst ? RecordList::GetPrevious(record) : RecordList::GetNext(record)) {
        if (record->IsActive() && record->generator != nullptr && record->generator->IsNoteTimingInTempoMode()) {
            chosen = record;
            break;
        }
    }
    if (chosen == nullptr)
        return answer;

    const EngineBlockSchedule* schedule = mContext.GetComponent<EngineBlockSchedule>();
    // The slot position is a 32.32 fixed-point count, so it is divided by kFixedOne to be compared
    // with the record's start. Without a schedule it counts as 0.
    const std::int64_t position = schedule != nullptr ? schedule->GetSlotClocks().Get(slot).position : 0;
    const double start =
        static_cast<double>(chosen->timing.clockStartTick) + static_cast<double>(chosen->timing.clockStartFraction);
    const double elapsed = static_cast<double>(position) / kFixedOne - start;
    // Back to 32.32, to nearest with ties away from zero (std::llround).
    const std::int64_t fixed = std::llround(elapsed * kFixedOne);
    const std::int64_t whole = fixed >> 32;  // floor: the fraction stays positive
    const double fraction = static_cast<double>(fixed & 0xFFFFFFFFll) / kFixedOne;
    const std::int64_t length = static_cast<std::int64_t>(cycleLength);
    // The remainder takes the sign of whole, so a start that lies ahead of the clock needs a
    // correction. For an elapsed time of -0.25 and a cycle of 96, whole is -1, the remainder
    // becomes 95, the phase 95.75 and the offset 0.25.
    std::int64_t remainder = whole % length;
    if (remainder < 0)
        remainder += length;
    const double phase = static_cast<double>(remainder) + fraction;
    const double cycle = static_cast<double>(cycleLength);
    const double x = cycle - phase;
    answer.found = true;
    // With a cycle of 96 the limit is 67.2. A phase of 40 gives x = 56, which is kept; a phase of
    // 10.5 gives 85.5, which becomes -10.5; a phase of 0 gives 96, which becomes 0.
    answer.offset = x > 0.7 * cycle ? x - cycle : x;
    return answer;
}

bool WaveSequencerSubRateParamsPool::TransferLegato(const VoicePatch* patch, int slot,
                                                    RhythmicStepGeneratorLaneSnapshot* out, int capacity,
                                                    bool newestFirst, int* written)
{
    if (written != nullptr)
        *written = 0;
    const RecordList& list = mSlots[SlotIndex(slot)];
    for (Record* record = newestFirst ? list.GetLast() : list.GetFirst(); record != nullptr;
         record = newestFirst ? RecordList::GetPrevious(record) : RecordList::GetNext(record)) {
        const Voice* first = record->GetFirstVoice();
        // A null patch matches nothing, so the call then answers false.
        if (!record->IsActive() || first == nullptr || patch == nullptr || first->GetPatch() != patch)
            continue;
        // A matching record without a generator still answers true, with a written count of 0.
        if (record->generator != nullptr) {
            const int count = record->generator->SnapshotNoteLanes(out, capacity, first->GetVector(),
                                                                   first->GetVectorLane(), *record);
            if (written != nullptr)
                *written = count;
        }
        return true;
    }
    return false;
}

void WaveSequencerSubRateParamsPool::NoteOffAll(int slot)
{
    RecordList& list = mSlots[SlotIndex(slot)];
    for (Record* record = list.GetFirst(); record != nullptr;) {
        // The successor is read before the call, so the walk goes on even if the generator frees
        // this record and it moves to the free list.
        Record* next = RecordList::GetNext(record);
        if (record->generator != nullptr && record->IsActive())
            record->generator->NoteOff(*record);
        record = next;
    }
}

void WaveSequencerSubRateParamsPool::RunSlotStep(int slot)
{
    RecordList& list = mSlots[SlotIndex(slot)];
    for (Record* record = list.GetFirst(); record != nullptr;) {
        // Read ahead as in NoteOffAll, since running the block may end the note and unlink the
        // record.
        Record* next = RecordList::GetNext(record);
        if (record->generator != nullptr && record->IsActive())
            record->generator->RunNoteBlock(*record);
        record = next;
    }
}

// Static so that it fits the plain function pointer of the hook; the pool comes back through the
// target pointer. A holder without a record needs nothing.
void WaveSequencerSubRateParamsPool::DetachFromInitialState(void* pool, VoiceInitialState& holder)
{
    auto* self = static_cast<WaveSequencerSubRateParamsPool*>(pool);
    auto* record = static_cast<Record*>(holder.waveSequencerState);
    if (self != nullptr && record != nullptr)
        self->DetachHolder(*record, holder);
}

} // namespace Quorvane
