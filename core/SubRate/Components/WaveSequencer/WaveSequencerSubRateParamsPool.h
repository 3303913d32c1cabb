#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Voice/IntrusiveList.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

namespace Quorvane {

class Context;
class VoiceInitialStatePool;
class VoicePatch;
struct RhythmicStepGeneratorLaneSnapshot;

// The engine context's store of wave-sequence note states
// (WaveSequencerSubRateParams): every record it ever made, a free list
// (taken from and returned to its end) and, for each sounding-performance
// slot (0 and 1), the records in use in the order their notes began. The
// slot lists give the wave sequencer its sync reference, the arpeggiator
// its phase to sync to, the program patch its legato source and the
// performance its note-off of all wave sequences and its per-note block
// step.
//
// Growth: built with 96 records and one growth step of 16 more prepared
// aside. When the free list is empty, acquire takes the prepared step in;
// once fewer than 16 records are free and nothing is prepared, it asks the
// control side (through the context's sub-rate task queue, or the installed
// requester) to prepare the next step (PrepareGrowth). The audio side never
// allocates: with nothing free and nothing prepared, an acquire on an audio
// thread answers null (counted, GetRefusedCount); off the audio threads it
// grows at once.
//
// Voice ends: the pool installs itself into the voice initial-state pool it
// is given, so that every initial state released with a link to a record is
// detached from it (DetachHolder), whatever its voice reached; it removes
// that hook when destroyed.
//
// Threads: built and destroyed on the control side while the sub-rate pass
// does not run; PrepareGrowth on a control thread at any time; everything
// else on the sub-rate pass, without lock, allocation or system call.
class WaveSequencerSubRateParamsPool {
public:
    using Record = WaveSequencerSubRateParams;
    using RecordList = IntrusiveList<Record, &Record::poolLink>;

    static constexpr int kSlotCount = 2;
    static constexpr std::size_t kInitialRecords = 96;
    static constexpr std::size_t kGrowthRecords = 16;

    struct SyncPhase {
        bool found = false;
        // MIDI clocks to the sequence's next cycle boundary, or minus those
        // since the last one when it lies less than 0.3 of a cycle back.
        double offset = 0.0;
    };

    // `initialStates` (may be null) gets the detach hook; `mapPool` (may be
    // null: randomization plays in order) goes to every record.
    WaveSequencerSubRateParamsPool(Context& context, VoiceInitialStatePool* initialStates,
                                   RhythmicStepGeneratorStepListMapPool* mapPool);
    ~WaveSequencerSubRateParamsPool();
    WaveSequencerSubRateParamsPool(const WaveSequencerSubRateParamsPool&) = delete;
    WaveSequencerSubRateParamsPool& operator=(const WaveSequencerSubRateParamsPool&) = delete;

    // The context's pool, built as a component on first use over the
    // context's voice initial-state pool and step-map pool (the latter
    // installed first, so that it outlives the records). Control side.
    static WaveSequencerSubRateParamsPool& Install(Context& context);
    // The context's pool; null when none was installed. Any thread.
    static WaveSequencerSubRateParamsPool* Find(const Context& context);

    // A fresh record for `generator` in `slot`'s list (appended), its note
    // identity the context's block count, its outputs cleared; null only on
    // an audio thread with nothing free and nothing prepared. The caller
    // sets it waiting for voices, sets its sounding slot and attaches the
    // two holders.
    Record* Acquire(int slot, WaveSequencerNoteOwner* generator);
    // Holder slot `holderSlot` (0 or 1; others ignored) := `holder`, which
    // refers back to the record.
    void AttachHolder(Record& record, VoiceInitialState& holder, int holderSlot);
    // A voice's end: the holder leaves its slot (and no longer refers to the
    // record); with a holder left the record is releasing, else it is freed
    // in its sounding slot. Nothing more for a record that is free.
    void DetachHolder(Record& record, VoiceInitialState& holder);
    // The record leaves its slot list (the others keep their order) and
    // goes to the end of the free list, set free. Holders still referring to
    // it are let go. Nothing for a record that is free already.
    void Free(int slot, Record& record);
    // Both holders let go, holder and voice slots cleared, then Free.
    void FreeAndDetach(int slot, Record& record);

    // The oldest record of `generator` in the slot; failing that, the
    // record of another generator with "Sync All Notes" on and Tempo-mode
    // timing with the earliest note identity; null.
    Record* FindSyncReference(int slot, const WaveSequencerNoteOwner* generator) const;
    // The offset from the slot clock to the nearest cycle boundary (of
    // `cycleLength` MIDI clocks) of the first active Tempo-mode record,
    // newest or oldest first.
    SyncPhase GetPhaseForSync(std::uint32_t cycleLength, int slot, bool newestFirst) const;
    // In `slot`'s list, newest or oldest first, the first active record
    // whose first voice is `patch`'s: its lanes' positions go into `out`
    // (room for `capacity`; `written` gets the count) and the answer is
    // true. False when there is none.
    bool TransferLegato(const VoicePatch* patch, int slot, RhythmicStepGeneratorLaneSnapshot* out, int capacity,
                        bool newestFirst, int* written = nullptr);
    // The generator's note-off for every active record of the slot.
    void NoteOffAll(int slot);
    // The generator's note block for every active record of the slot, in
    // acquisition order (once per block, from the performance's pass).
    void RunSlotStep(int slot);

    // Control side: prepares one growth step (16 records) unless one is
    // prepared already.
    void PrepareGrowth();
    bool IsGrowthPrepared() const { return mPrepared.load(std::memory_order_acquire) != nullptr; }
    // How a growth step is asked for (null: through the context's sub-rate
    // task queue). Set on the control side while the sub-rate pass does not
    // run.
    using GrowthRequester = void (*)(void* target);
    void SetGrowthRequester(GrowthRequester requester, void* target);

    std::size_t GetRecordCount() const { return mRecordCount; }
    std::size_t GetFreeCount() const { return mFree.GetCount(); }
    const RecordList& GetSlotList(int slot) const { return mSlots[SlotIndex(slot)]; }
    std::uint64_t GetRefusedCount() const { return mRefused.load(std::memory_order_relaxed); }

private:
    struct Batch {
        std::vector<std::unique_ptr<Record>> records;
        std::unique_ptr<Batch> next;
    };

    static constexpr std::size_t SlotIndex(int slot) { return slot == 1 ? 1 : 0; }
    static void DetachFromInitialState(void* pool, VoiceInitialState& holder);
    static void RequestThroughTaskQueue(void* context);

    std::unique_ptr<Batch> MakeBatch(std::size_t count) const;
    void Adopt(std::unique_ptr<Batch> batch);
    void RequestGrowthIfLow();
    void Unlink(Record& record);
    static void LetHoldersGo(Record& record);

    Context& mContext;
    VoiceInitialStatePool* mInitialStates;
    RhythmicStepGeneratorStepListMapPool* mMapPool;
    // Owns every record: one batch per growth step, newest first.
    std::unique_ptr<Batch> mBatches;
    std::size_t mRecordCount = 0;
    RecordList mFree;
    RecordList mSlots[kSlotCount];
    std::atomic<Batch*> mPrepared{nullptr};
    std::atomic<bool> mGrowthRequested{false};
    std::atomic<std::uint64_t> mRefused{0};
    GrowthRequester mRequester = nullptr;
    void* mRequesterTarget = nullptr;
};

} // namespace Quorvane
