/*
 * Tests the accounting of a fixed-size sample heap and the cleanup it asks for when memory runs
 * low. An allocation that leaves fewer free bytes than the low-water mark sets a request flag and
 * posts one task to the installed context's subrate queue. Draining that queue runs the cleanup,
 * which evicts unreferenced pool objects, oldest first, until the mark is reached, and then clears
 * the flag. The fixture joins heap, context, pool manager and object pool, while tests that need a
 * different capacity or a missing component build their own heap.
 */
#include "Bank/PCM/DynamicHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {
namespace {

// HeapSample reaches the heap through this pointer, which the fixture's constructor sets. The heap
// has to outlive the samples, as their destructors free into it.
DynamicHeap* gHeap = nullptr;
constexpr std::size_t kSampleBytes = 400;  // costs 408
constexpr std::int64_t kSampleCost = kSampleBytes + DynamicHeap::kBlockOverhead;

// A pooled object whose load takes sample memory from the heap under test.
class HeapSample : public PoolObject {
public:
    // A sample whose load failed still holds null here, which Free accepts without touching its
    // counters.
    ~HeapSample() override { gHeap->Free(mData); }
    // The heap reports a shortage in two ways: it throws when the size exceeds the free bytes, and
    // returns null when no block fits. Both become the same load status.
    int DoBackgroundLoad(std::atomic<bool>*) override
    {
        try {
            mData = gHeap->Allocate(kSampleBytes);
        } catch (const std::bad_alloc&) {
            return FAILED_NO_MEMORY;
        }
        return mData != nullptr ? LOADED : FAILED_NO_MEMORY;
    }

private:
    void* mData = nullptr;
};

// Capacity 64 KiB, low-water mark 1 KiB, with an engine context (installed
// on the test thread) holding a pool manager.
class DynamicHeapTest : public testing::Test {
protected:
    static constexpr std::int64_t kCapacity = 64 * 1024;

    // CreatePool takes the gross size, so the pool overhead is added to end up with exactly
    // kCapacity usable bytes.
    DynamicHeapTest()
    {
        gHeap = &mHeap;
        mHeap.CreatePool(kCapacity + DynamicHeap::kPoolOverhead);
    }

    std::size_t Queued() { return mContext.GetSubrateTaskQueue().GetQueuedCount(); }

    // The declaration order matters. Members are destroyed in reverse, so the pool goes first and
    // the heap last, and samples still alive at the end can return their memory. The context
    // likewise outlives its installation on the thread.
    DynamicHeap mHeap;
    SynchronousPoolObjectLoader mLoader;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DynamicObjectPoolManager& mManager{
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader)};
    DynamicObjectPool<HeapSample> mPool{"Heap Samples", mManager};
};

TEST_F(DynamicHeapTest, PoolSizingGivesCapacityAndLowWaterMark)
{
    EXPECT_EQ(mHeap.GetCapacity(), kCapacity);
    EXPECT_EQ(mHeap.GetFreeBytes(), kCapacity);
    // The mark is one sixty-fourth of the capacity: 65536 / 64 = 1024 here, and 4096 / 64 = 64 for
    // the second pool.
    EXPECT_EQ(mHeap.GetLowWaterMark(), kCapacity / 64);

    // A second pool replaces the first.
    EXPECT_EQ(mHeap.CreatePool(4096 + 16), 4096);
    EXPECT_EQ(mHeap.GetLowWaterMark(), 64);
    mHeap.ReleasePool();
    EXPECT_EQ(mHeap.GetCapacity(), 0);
    EXPECT_EQ(mHeap.GetFreeBytes(), 0);
    mHeap.ReleasePool();  // none: nothing

    // A size of 16 is exactly the pool overhead and would leave no capacity, so it is refused like
    // zero and negative sizes. The last value is far beyond what can be obtained. A refusal
    // returns 0 and leaves the heap without a pool.
    for (std::int64_t bad : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{16}, std::int64_t{1} << 50}) {
        EXPECT_EQ(mHeap.CreatePool(bad), 0) << bad;
        EXPECT_EQ(mHeap.GetCapacity(), 0);
    }
}

TEST_F(DynamicHeapTest, AllocationsCostBlockSizePlusOverhead)
{
    void* a = mHeap.Allocate(1000);
    void* b = mHeap.Allocate(1);  // a minimum block of 24
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The first block costs 1000 + 8 and the second 24 + 8, so 65536 - 1040 = 64496 bytes remain.
    EXPECT_EQ(mHeap.GetFreeBytes(), kCapacity - 1008 - 32);
    EXPECT_TRUE(mHeap.Contains(a));
    EXPECT_EQ(mHeap.GetAllocationCount(), 2u);
    mHeap.Free(a);
    mHeap.Free(b);
    EXPECT_EQ(mHeap.GetFreeBytes(), kCapacity);
    EXPECT_EQ(mHeap.GetFreeCount(), 2u);
    EXPECT_FALSE(mHeap.IsCleanupRequested());
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(DynamicHeapTest, AlignedAllocations)
{
    // Freeing inside the loop lets the later check on the free bytes catch any padding for
    // alignment that was not given back.
    for (std::size_t alignment : {1u, 2u, 16u, 256u, 4096u}) {
        void* block = mHeap.Allocate(100, alignment);
        ASSERT_NE(block, nullptr) << alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
        mHeap.Free(block);
    }
    EXPECT_EQ(mHeap.GetFreeBytes(), kCapacity);
    const std::uint32_t allocations = mHeap.GetAllocationCount();
    // Alignments that are not powers of two, zero included, yield null instead of throwing and do
    // not count as allocations.
    EXPECT_EQ(mHeap.Allocate(100, 3), nullptr);
    EXPECT_EQ(mHeap.Allocate(100, 0), nullptr);
    EXPECT_EQ(mHeap.GetAllocationCount(), allocations);
}

// A heap of capacity 64 × k has the mark k: ending exactly at k requests
// nothing, ending at k - 1 requests one cleanup. (Block costs are multiples
// of 8, so each end point needs its own k.)
TEST(DynamicHeapMarkTest, CrossingTheLowWaterMarkRequestsOneCleanup)
{
    const struct {
        std::int64_t k;
        std::int64_t freeAfter;
        bool requested;
    } cases[] = {{1024, 1024, false}, {1025, 1024, true}, {2048, 2048, false}, {2049, 2048, true}};
    for (const auto& c : cases) {
        Context context;
        Context::ScopedInstall install(&context);
        DynamicHeap heap;
        ASSERT_EQ(heap.CreatePool(64 * c.k + DynamicHeap::kPoolOverhead), 64 * c.k);
        ASSERT_EQ(heap.GetLowWaterMark(), c.k);
        // The length is worked back from the wanted end point. For k = 1025 the capacity is 65600,
        // so 65600 - 1024 - 8 = 64568 bytes leave 1024 free, one below the mark.
        const auto length = static_cast<std::size_t>(64 * c.k - c.freeAfter - DynamicHeap::kBlockOverhead);
        void* block = heap.Allocate(length);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heap.GetFreeBytes(), c.freeAfter) << c.k;
        EXPECT_EQ(heap.IsCleanupRequested(), c.requested) << c.k;
        EXPECT_EQ(context.GetSubrateTaskQueue().GetQueuedCount(), c.requested ? 1u : 0u) << c.k;
        context.DrainSubrateTasks();
        EXPECT_FALSE(heap.IsCleanupRequested());
        heap.Free(block);
    }
}

TEST_F(DynamicHeapTest, TwoCrossingAllocationsQueueOneTask)
{
    // This block costs 64520 and leaves 1016 bytes, already under the mark of 1024. The next
    // allocation is below it too but finds the request standing, so no second task is posted.
    void* a = mHeap.Allocate(64512);
    void* b = mHeap.Allocate(500);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(mHeap.GetFreeBytes(), mHeap.GetLowWaterMark());
    EXPECT_TRUE(mHeap.IsCleanupRequested());
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(mContext.DrainSubrateTasks(), 1u);
    EXPECT_FALSE(mHeap.IsCleanupRequested());  // nothing to evict: cleared all the same
    // Still below the mark: the next allocation requests again.
    void* c = mHeap.Allocate(8);
    EXPECT_TRUE(mHeap.IsCleanupRequested());
    EXPECT_EQ(Queued(), 1u);
    mContext.DrainSubrateTasks();
    for (void* block : {a, b, c})
        mHeap.Free(block);
}

TEST_F(DynamicHeapTest, SizeTestThrowsOnlyAboveTheFreeBytes)
{
    const std::int64_t freeBytes = mHeap.GetFreeBytes();
    // The size test throws before anything is counted, so the allocation count stays 0.
    EXPECT_THROW(mHeap.Allocate(static_cast<std::size_t>(freeBytes) + 1), std::bad_alloc);
    EXPECT_EQ(mHeap.GetAllocationCount(), 0u);
    // Exactly the free bytes passes the test; no block that large exists
    // (the free block itself costs its overhead).
    void* block = nullptr;
    // A request that passes the size test is counted even though it returns null. The free bytes
    // do not change, so no cleanup is asked for.
    EXPECT_NO_THROW(block = mHeap.Allocate(static_cast<std::size_t>(freeBytes)));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(mHeap.GetAllocationCount(), 1u);
    EXPECT_EQ(mHeap.GetFreeBytes(), freeBytes);
    EXPECT_FALSE(mHeap.IsCleanupRequested());
}

TEST(DynamicHeapWithoutPoolTest, AnyByteBeforeCreatePoolThrows)
{
    DynamicHeap heap;
    EXPECT_EQ(heap.GetFreeBytes(), 0);
    // Without a pool the free bytes are 0, so any positive size exceeds them and throws. Zero
    // bytes do not exceed them, which is why that call returns null instead.
    EXPECT_THROW(heap.Allocate(1), std::bad_alloc);
    EXPECT_THROW(heap.Allocate(1, 64), std::bad_alloc);
    EXPECT_EQ(heap.Allocate(0), nullptr);
    EXPECT_FALSE(heap.Contains(&heap));
}

TEST_F(DynamicHeapTest, BadFreesChangeNoCounter)
{
    void* block = mHeap.Allocate(100);
    mHeap.Free(block);
    const std::int64_t freeBytes = mHeap.GetFreeBytes();
    const std::uint32_t frees = mHeap.GetFreeCount();
    // A stack address stands for a pointer from outside the pool; the heap must recognise it and
    // leave its books alone.
    int outside = 0;
    mHeap.Free(nullptr);
    mHeap.Free(&outside);  // "ERROR: " line
    mHeap.Free(block);     // twice: "ERROR: " line
    EXPECT_EQ(mHeap.GetFreeBytes(), freeBytes);
    EXPECT_EQ(mHeap.GetFreeCount(), frees);
    EXPECT_EQ(mHeap.GetAllocationCount(), 1u);
}

// Releases 2, 1, 3, 4 in that order with 5..8 held: the cleanup evicts the
// two released first and stops once the free bytes are back at the mark.
TEST_F(DynamicHeapTest, CleanupEvictsOldestUnreferencedUntilTheMark)
{
    // Costing 62008 bytes, this block leaves 3528. Six samples at 408 bring that to 1080, still
    // above the mark, and the seventh brings it to 672 and sets the request.
    void* big = mHeap.Allocate(62000);
    ASSERT_NE(big, nullptr);
    std::vector<HeapSample*> samples;
    for (int id = 1; id <= 8; ++id) {
        samples.push_back(mPool.Find(id, 0));
        ASSERT_EQ(samples.back()->GetLoadStatus(), PoolObject::LOADED);
    }
    // All eight samples loaded leave 3528 - 3264 = 264 bytes.
    const std::int64_t low = kCapacity - 62008 - 8 * kSampleCost;
    ASSERT_EQ(mHeap.GetFreeBytes(), low);
    ASSERT_TRUE(mHeap.IsCleanupRequested());
    // Releasing only makes a sample eligible for eviction; the order of release, not the
    // identifier, decides which goes first.
    for (int id : {2, 1, 3, 4})
        samples[id - 1]->Release();

    EXPECT_EQ(mContext.DrainSubrateTasks(), 1u);
    EXPECT_FALSE(mHeap.IsCleanupRequested());
    // Evicting sample 2 gives 672 free bytes, still short of 1024, and evicting sample 1 gives
    // 1080, so the cleanup stops before sample 3.
    EXPECT_EQ(mHeap.GetFreeBytes(), low + 2 * kSampleCost);
    EXPECT_GE(mHeap.GetFreeBytes(), mHeap.GetLowWaterMark());
    EXPECT_FALSE(mPool.Contains(2));
    EXPECT_FALSE(mPool.Contains(1));
    EXPECT_TRUE(mPool.Contains(3));
    EXPECT_TRUE(mPool.Contains(4));
    EXPECT_EQ(mManager.GetOldestUnused()->GetId(), 3);

    for (int id = 5; id <= 8; ++id)
        samples[id - 1]->Release();
    mHeap.Free(big);
}

TEST(DynamicHeapWithoutManagerTest, CleanupOnlyClearsTheRequest)
{
    Context context;  // no pool manager component
    Context::ScopedInstall install(&context);
    DynamicHeap heap;
    heap.CreatePool(64 * 1024 + 16);
    void* block = heap.Allocate(64512);
    ASSERT_TRUE(heap.IsCleanupRequested());
    // The task still runs and clears the flag with no manager to evict from. Were the flag left
    // set, later crossings would find a standing request and post nothing.
    EXPECT_EQ(context.DrainSubrateTasks(), 1u);
    EXPECT_FALSE(heap.IsCleanupRequested());
    heap.Free(block);
}

TEST_F(DynamicHeapTest, RequestThatCannotBePostedIsDropped)
{
    {
        Context::ScopedInstall none(nullptr);
        // With no context on this thread there is no queue to post to. The flag must fall back to
        // false, or it would block later requests while no task exists to clear it.
        void* block = mHeap.Allocate(64512);
        EXPECT_FALSE(mHeap.IsCleanupRequested());
        mHeap.Free(block);
    }
    // A full ring refuses the task ("ERROR: " line from the queue).
    int ran = 0;
    // Post returns false once the ring is full, so the loop fills it with harmless tasks up to the
    // first refusal.
    while (mContext.GetSubrateTaskQueue().Post(nullptr, [&ran] { ++ran; })) {
    }
    void* block = mHeap.Allocate(64512);
    EXPECT_FALSE(mHeap.IsCleanupRequested());
    mContext.DrainSubrateTasks();
    mHeap.Free(block);
    // The block was freed first so that this allocation crosses the mark again, now with room in
    // the queue.
    block = mHeap.Allocate(64512);
    EXPECT_TRUE(mHeap.IsCleanupRequested());  // asked again, and queued this time
    EXPECT_EQ(Queued(), 1u);
    mContext.DrainSubrateTasks();
    mHeap.Free(block);
}

TEST_F(DynamicHeapTest, AudioThreadRequestIsPostedByTheNextOtherThreadCall)
{
    AudioThreadRegistry& threads = mContext.GetAudioThreadRegistry();
    // Recording the block runner and then setting the running state makes the test thread count as
    // the audio thread, with no second thread needed.
    threads.RecordBlockRunner();
    threads.SetRunning(true);
    ASSERT_TRUE(mContext.IsOnAudioThread());
    // On the audio thread the request only sets the flag; posting is left to a later call from
    // another thread.
    mHeap.RequestCleanup();
    EXPECT_TRUE(mHeap.IsCleanupRequested());
    EXPECT_EQ(Queued(), 0u);
    threads.SetRunning(false);

    // Nearly the whole pool is free, so it is the waiting flag and not the low-water mark that
    // makes this small allocation post the task.
    void* block = mHeap.Allocate(16);  // on a control thread now
    EXPECT_EQ(Queued(), 1u);
    mHeap.RequestCleanup();  // still requested: nothing more
    EXPECT_EQ(Queued(), 1u);
    mContext.DrainSubrateTasks();
    EXPECT_FALSE(mHeap.IsCleanupRequested());
    mHeap.Free(block);
}

TEST(DynamicHeapLifetimeTest, TaskQueuedForADestroyedHeapDoesNothing)
{
    Context context;
    Context::ScopedInstall install(&context);
    auto heap = std::make_unique<DynamicHeap>();
    heap->CreatePool(64 * 1024 + 16);
    EXPECT_NE(heap->Allocate(64512), nullptr);
    EXPECT_EQ(context.GetSubrateTaskQueue().GetQueuedCount(), 1u);
    // The queued task outlives its heap. Draining still counts it as one task run, but it has to
    // notice that the heap is gone and do nothing.
    heap.reset();
    EXPECT_EQ(context.DrainSubrateTasks(), 1u);
}

TEST_F(DynamicHeapTest, ConcurrentAllocationsKeepTheAccounts)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // Seeding with the thread's number repeats the same sequence of calls per thread on
            // each run, though their interleaving still varies.
            std::mt19937 random(t);
            std::vector<void*> held;
            for (int i = 0; i < 20000; ++i) {
                // At most 8 blocks per thread, 32 in all, of up to 1999 bytes come close to the 64
                // KiB capacity. Running out is therefore accepted, whether as null or as an
                // exception.
                if (held.size() < 8 && random() % 2 == 0) {
                    try {
                        if (void* block = mHeap.Allocate(random() % 2000, std::size_t{1} << (random() % 6)))
                            held.push_back(block);
                    } catch (const std::bad_alloc&) {
                    }
                } else if (!held.empty()) {
                    mHeap.Free(held.back());
                    held.pop_back();
                }
            }
            for (void* block : held)
                mHeap.Free(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // With all blocks returned the free bytes must match the capacity exactly; an update lost
    // between threads would leave a difference.
    EXPECT_EQ(mHeap.GetFreeBytes(), kCapacity);
    EXPECT_GT(mHeap.GetFreeCount(), 0u);
    // The request of the last crossing is dropped: these threads have no context.
    EXPECT_FALSE(mHeap.IsCleanupRequested());
    mContext.DrainSubrateTasks();
}

TEST(PcmDynamicHeapTest, OneInstanceRegisteredForShutdown)
{
    // The instance is shared by the whole process, so a pool created on it by one test stays until
    // it is released or replaced.
    PcmDynamicHeap* heap = PcmDynamicHeap::GetInstance();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(PcmDynamicHeap::GetInstance(), heap);
    EXPECT_EQ(PcmDynamicHeap::kDefaultMegabytes, 275);
}

} // namespace
} // namespace Quorvane
