#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvane {

class Context;

// The event records an arpeggiator engine's step logic produces and its
// drain consumes, shared by every engine of an engine context (they all run
// on the sub-rate pass, one after another, and each drains what it queued
// before the next runs).
//
// Records are made on the control side: 64 when the pool is built, 8 more
// whenever the free list runs empty off the audio threads. On an audio
// thread an empty free list is not grown (no allocation there): the record
// is refused and counted. An engine holds at most five records between two
// drains, so the first 64 always suffice. Records are deleted only with the
// pool. Every note of the five step modes starts at once, so no record ever
// waits for a start delay.
class ArpEventPool {
public:
    static constexpr std::size_t kInitialRecords = 64;
    static constexpr std::size_t kGrowthRecords = 8;

    enum class Kind : std::uint8_t { Note = 0, ReleaseDue = 1, AllNotesOff = 2, CycleRestart = 3, Free = 4 };

    struct Record {
        Kind kind = Kind::Free;
        std::int32_t time = 0;  // ticks
        bool settingsValid = false;
        std::uint8_t velocity = 0;
        std::int32_t delay = 0;  // ticks before a note starts
        std::uint8_t note = 0;
        std::int32_t endTime = 0;
        Record* next = nullptr;
    };

    // `context` (may be null) answers whether the caller is on an audio
    // thread; without it the pool always grows.
    explicit ArpEventPool(Context* context = nullptr);
    virtual ~ArpEventPool();
    ArpEventPool(const ArpEventPool&) = delete;
    ArpEventPool& operator=(const ArpEventPool&) = delete;

    // The context's pool, added as its component when absent. Control side,
    // before anything that holds an engine is built, so that the pool
    // outlives every engine of the context.
    static ArpEventPool& Install(Context& context);
    // The context's pool; null when none is installed. Any thread.
    static ArpEventPool* Find(const Context& context);

    // A free record, cleared, of `kind` at `time`, appended to the new
    // records; null when refused (see above).
    Record* Queue(Kind kind, std::int32_t time);
    // The oldest new record, taken off the new list; null when none.
    Record* TakeNew();
    // A processed record back to the free list.
    void Release(Record& record);

    std::size_t GetRecordCount() const { return mAll.size(); }
    std::size_t GetFreeCount() const { return mFreeCount; }
    std::size_t GetRefusedCount() const { return mRefused; }

private:
    void Grow(std::size_t count);

    Context* mContext;
    std::vector<std::unique_ptr<Record>> mAll;
    Record* mFree = nullptr;
    std::size_t mFreeCount = 0;
    Record* mNewFirst = nullptr;
    Record* mNewLast = nullptr;
    std::size_t mRefused = 0;
};

} // namespace Quorvane
