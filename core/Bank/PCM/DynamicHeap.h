#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "System/SegregatedFitAllocator.h"

namespace Quorvane {

class DynamicObjectPoolManager;

// A thread-safe heap over one fixed block of memory (the sample memory),
// with constant-time allocation and release, that asks for unreferenced
// pooled objects to be evicted when its free space runs low.
//
// Accounting. Each block costs its block size (at least the length asked
// for, rounded up to 8) plus kBlockOverhead; the pool costs kPoolOverhead.
// The free bytes are the capacity minus what the live blocks cost.
//
// Cleanup. When an allocation leaves fewer free bytes than the low-water
// mark (capacity / 64) a cleanup is requested: a task posted to the calling
// thread's engine context's sub-rate task queue, which runs on the "Edit
// Transaction" thread under the object-tree write lock and evicts the
// context's pool manager's oldest unreferenced objects (their destructors
// give their memory back with Free) until the free bytes reach the mark
// again. One request is outstanding at a time. A request that cannot be
// posted (no context on the calling thread, or the queue refused it) is
// dropped, so the next allocation below the mark requests again. On an audio
// thread a request only sets a flag; the next Allocate or Free on another
// thread posts it.
//
// Threads. Allocate and Free may be called from any thread but the audio
// threads ("Main Audio", "Synthesis", "Mixer"): they take a mutex. The
// getters read atomics and never block. CreatePool and ReleasePool are for
// start-up and shutdown, while nobody allocates.
class DynamicHeap {
public:
    static constexpr std::int64_t kBlockOverhead = 8;
    static constexpr std::int64_t kPoolOverhead = 16;
    static_assert(kBlockOverhead == SegregatedFitAllocator::kBlockOverhead
                  && kPoolOverhead == SegregatedFitAllocator::kPoolOverhead);

    DynamicHeap();
    // Releases the pool. A cleanup task still queued then does nothing.
    virtual ~DynamicHeap();
    DynamicHeap(const DynamicHeap&) = delete;
    DynamicHeap& operator=(const DynamicHeap&) = delete;

    // Releases the current pool (its blocks become invalid), takes `size`
    // bytes from the general allocator and manages them. Returns the
    // capacity, size - kPoolOverhead (for sizes that are multiples of 8;
    // otherwise the remainder is not used either). 0, with no pool and an
    // "ERROR: " line, when the size is too small or too large or the memory
    // cannot be had.
    std::int64_t CreatePool(std::int64_t size);
    // Gives the memory back; the heap then has capacity 0. Nothing when there
    // is no pool.
    void ReleasePool();

    // A block of at least `length` bytes aligned to `alignment`, a power of
    // two (1 means none; payloads are 8-aligned anyway). Throws std::bad_alloc
    // at once when `length` is above the free bytes (so always for 1 byte or
    // more before CreatePool). Null when no block fits although the free
    // bytes would suffice (fragmentation; an allocation of exactly the free
    // bytes is always null), and null with an "ERROR: " line for an alignment
    // that is not a power of two.
    void* Allocate(std::size_t length, std::size_t alignment = 1);
    // Returns a block; null is ignored. A pointer that is not a live block of
    // this heap is refused with an "ERROR: " line and changes nothing.
    void Free(void* block);
    // Requests a cleanup unless one is requested already (see the class
    // comment). Any thread.
    void RequestCleanup();

    std::int64_t GetFreeBytes() const { return mFreeBytes.load(std::memory_order_relaxed); }
    std::int64_t GetCapacity() const { return mCapacity.load(std::memory_order_relaxed); }
    std::int64_t GetLowWaterMark() const { return mLowWaterMark.load(std::memory_order_relaxed); }
    // Allocate calls that passed the size test, and blocks returned by Free.
    std::uint32_t GetAllocationCount() const { return mAllocations.load(std::memory_order_relaxed); }
    std::uint32_t GetFreeCount() const { return mFrees.load(std::memory_order_relaxed); }
    // A cleanup is requested, queued or running.
    bool IsCleanupRequested() const { return mCleanupRequested.load(std::memory_order_acquire); }
    // The pointer lies inside the pool's memory.
    bool Contains(const void* block) const;

    // The cleanup itself (what the posted task runs, with the object-tree
    // write lock held): while the free bytes are below the low-water mark,
    // evicts the manager's oldest unreferenced object, stopping when it has
    // none left to evict; then clears the request. A null manager only
    // clears the request.
    void RunCleanup(DynamicObjectPoolManager* manager);

private:
    struct CleanupLink;

    // Posts the cleanup task for a request already marked; drops the request
    // when it cannot be posted.
    void PostCleanup();
    // Posts a request made on an audio thread, when there is one and the
    // calling thread is not an audio thread.
    void PostDeferredRequest();

    mutable std::mutex mMutex;  // guards the allocator and the writes of the counters
    bool mOwnsMemory = false;
    void* mMemory = nullptr;
    SegregatedFitAllocator mAllocator;
    // 64-bit: sizes near 2 GiB and above must not overflow.
    std::atomic<std::int64_t> mFreeBytes{0};
    std::atomic<std::int64_t> mCapacity{0};
    std::atomic<std::int64_t> mLowWaterMark{0};
    std::atomic<bool> mCleanupRequested{false};
    std::atomic<bool> mRequestDeferred{false};
    std::atomic<std::uint32_t> mAllocations{0};
    std::atomic<std::uint32_t> mFrees{0};
    // Shared with the queued cleanup tasks, which find the heap through it
    // as long as the heap lives.
    std::shared_ptr<CleanupLink> mLink;
};

} // namespace Quorvane
