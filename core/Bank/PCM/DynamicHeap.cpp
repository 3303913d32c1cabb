/*
 * Hands out blocks from one memory pool and keeps a count of free bytes in step with what each
 * block costs. When an allocation takes the count below the low-water mark, a request flag is set
 * and a cleanup task is posted, or left for a later Allocate or Free if the caller is an audio
 * thread. The task reaches the heap through a shared link that the destructor clears, then evicts
 * pooled objects until the count recovers or none can be evicted. The heap mutex is not held while
 * a task is posted or objects are evicted.
 */
#include "Bank/PCM/DynamicHeap.h"

#include <cstdio>
#include <new>

#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolManager.h"

namespace Quorvane {

namespace {

constexpr std::align_val_t kMemoryAlignment{64};

} // namespace

// Lets a queued cleanup task outlive the heap it was posted for.
struct DynamicHeap::CleanupLink {
    std::mutex mutex;  // held while a task runs, so the heap outlives the run
    DynamicHeap* heap = nullptr;

    void Run()
    {
        std::lock_guard lock(mutex);
        if (heap == nullptr)
            return;
        Context* context = Context::sContext;
        heap->RunCleanup(context != nullptr ? context->GetComponent<DynamicObjectPoolManager>() : nullptr);
    }
};

DynamicHeap::DynamicHeap() : mLink(std::make_shared<CleanupLink>())
{
    mLink->heap = this;
}

DynamicHeap::~DynamicHeap()
{
    {
        // Waits for a running cleanup to finish; a task that starts later finds a null heap and
        // returns. This has to come before the pool and the members go away.
        std::lock_guard lock(mLink->mutex);
        mLink->heap = nullptr;
    }
    ReleasePool();
}

std::int64_t DynamicHeap::CreatePool(std::int64_t size)
{
    // Must run before mMutex is taken below, since ReleasePool locks it too. The old pool is gone
    // even if creating the new one then fails.
    ReleasePool();
    if (size <= kPoolOverhead || static_cast<std::uint64_t>(size) > SegregatedFitAllocator::kMaxArena) {
        std::fprintf(stderr, "ERROR: DynamicHeap: cannot create a pool of %lld bytes\n", static_cast<long long>(size));
        return 0;
    }
    void* memory = ::operator new(static_cast<std::size_t>(size), kMemoryAlignment, std::nothrow);
    if (memory == nullptr) {
        std::fprintf(stderr, "ERROR: DynamicHeap: no memory for a pool of %lld bytes\n", static_cast<long long>(size));
        return 0;
    }
    std::lock_guard lock(mMutex);
    if (!mAllocator.Attach(memory, static_cast<std::size_t>(size))) {
        ::operator delete(memory, kMemoryAlignment);
        std::fprintf(stderr, "ERROR: DynamicHeap: cannot create a pool of %lld bytes\n", static_cast<long long>(size));
        return 0;
    }
    mMemory = memory;
    mOwnsMemory = true;
    const auto capacity = static_cast<std::int64_t>(mAllocator.GetCapacity());
    mCapacity.store(capacity, std::memory_order_relaxed);
    mFreeBytes.store(capacity, std::memory_order_relaxed);
    // A pool of 1048592 bytes has capacity 1048576 and a mark of 16384.
    mLowWaterMark.store(capacity / 64, std::memory_order_relaxed);
    return capacity;
}

void DynamicHeap::ReleasePool()
{
    std::lock_guard lock(mMutex);
    if (mMemory == nullptr)
        return;
    mAllocator.Detach();
    if (mOwnsMemory)
        ::operator delete(mMemory, kMemoryAlignment);
    mMemory = nullptr;
    mOwnsMemory = false;
    mCapacity.store(0, std::memory_order_relaxed);
    mFreeBytes.store(0, std::memory_order_relaxed);
    mLowWaterMark.store(0, std::memory_order_relaxed);
}

void* DynamicHeap::Allocate(std::size_t length, std::size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        std::fprintf(stderr, "ERROR: DynamicHeap: alignment %zu is not a power of two\n", alignment);
        return nullptr;
    }
    // Read without the lock, so another thread may take the memory before this call does; the
    // result can then be null instead of bad_alloc.
    const std::int64_t available = mFreeBytes.load(std::memory_order_relaxed);
    if (available < 0 || length > static_cast<std::uint64_t>(available))
        throw std::bad_alloc();
    PostDeferredRequest();

    void* block = nullptr;
    bool low = false;
    {
        std::lock_guard lock(mMutex);
        block = alignment == 1 ? mAllocator.Allocate(length) : mAllocator.AllocateAligned(length, alignment);
        if (block != nullptr) {
            // If the allocator gives 104 bytes for a request of 100, the count drops by 112; Free
            // must add back the same amount.
            const auto cost = static_cast<std::int64_t>(mAllocator.GetBlockSize(block)) + kBlockOverhead;
            const std::int64_t freeBytes = mFreeBytes.load(std::memory_order_relaxed) - cost;
            mFreeBytes.store(freeBytes, std::memory_order_relaxed);
            low = freeBytes < mLowWaterMark.load(std::memory_order_relaxed);
        }
        // Written under the lock only: a plain store is enough.
        mAllocations.store(mAllocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Posted outside the heap lock: posting may take the queue's lock.
    if (low)
        RequestCleanup();
    return block;
}

void DynamicHeap::Free(void* block)
{
    if (block == nullptr)
        return;
    PostDeferredRequest();
    std::size_t size = 0;
    {
        std::lock_guard lock(mMutex);
        size = mAllocator.Free(block);
        if (size != 0) {
            const std::int64_t freeBytes = mFreeBytes.load(std::memory_order_relaxed);
            mFreeBytes.store(freeBytes + static_cast<std::int64_t>(size) + kBlockOverhead, std::memory_order_relaxed);
            mFrees.store(mFrees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    }
    if (size == 0)
        std::fprintf(stderr, "ERROR: DynamicHeap: %p is not a block of this heap; not freed\n", block);
}

bool DynamicHeap::Contains(const void* block) const
{
    std::lock_guard lock(mMutex);
    return mAllocator.Contains(block);
}

void DynamicHeap::RequestCleanup()
{
    // Only the caller that turns the flag from false to true goes on; the flag then stays set
    // until RunCleanup ends or posting fails.
    if (mCleanupRequested.exchange(true, std::memory_order_acq_rel))
        return;
    const Context* context = Context::sContext;
    if (context != nullptr && context->IsOnAudioThread()) {
        mRequestDeferred.store(true, std::memory_order_release);
        return;
    }
    PostCleanup();
}

void DynamicHeap::PostDeferredRequest()
{
    if (!mRequestDeferred.load(std::memory_order_relaxed))
        return;
    const Context* context = Context::sContext;
    if (context != nullptr && context->IsOnAudioThread())
        return;
    // The exchange lets one thread win when several saw the flag set, so the task is posted once.
    if (mRequestDeferred.exchange(false, std::memory_order_acq_rel))
        PostCleanup();
}

void DynamicHeap::PostCleanup()
{
    Context* context = Context::sContext;
    bool posted = false;
    if (context != nullptr) {
        // The task holds its own reference, so the link's mutex and pointer stay valid after the
        // heap is destroyed.
        std::shared_ptr<CleanupLink> link = mLink;
        posted = context->GetSubrateTaskQueue().Post(nullptr, [link] { link->Run(); });
    }
    if (!posted)
        mCleanupRequested.store(false, std::memory_order_release);
}

void DynamicHeap::RunCleanup(DynamicObjectPoolManager* manager)
{
    if (manager != nullptr) {
        // Evicted objects give their memory back through Free, which locks mMutex, so this loop
        // must not hold it. After ReleasePool both values are 0 and nothing is evicted.
        while (GetFreeBytes() < GetLowWaterMark() && manager->FreeOldestUnused()) {
        }
    }
    // Cleared last, so allocations during the run find the request set and post no second task.
    mCleanupRequested.store(false, std::memory_order_release);
}

} // namespace Quorvane
