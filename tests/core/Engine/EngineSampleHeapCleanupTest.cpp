#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineContext.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane::Testing {
namespace {

// A pooled object holding one block of the sample heap, given back when it
// is deleted (as sample data gives its memory back).
class HeapBlockObject final : public PoolObject {
public:
    explicit HeapBlockObject(const char*) {}
    ~HeapBlockObject() override { PcmDynamicHeap::GetInstance()->Free(mBlock); }
    int DoBackgroundLoad(std::atomic<bool>*) override { return LOADED; }

    void Take(std::size_t bytes) { mBlock = PcmDynamicHeap::GetInstance()->Allocate(bytes); }
    bool HoldsMemory() const { return mBlock != nullptr; }

private:
    void* mBlock = nullptr;
};

// The engine context's sample heap (1 MiB) and a pool of heap blocks over
// the context's pool manager.
class EngineSampleHeapCleanupTest : public EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        if (HasFatalFailure())
            return;
        BuildContext();
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        mPool = std::make_unique<DynamicObjectPool<HeapBlockObject>>("Heap Blocks", mContext->GetPoolManager());
    }
    void TearDown() override
    {
        {
            // The pool deletes the objects it still keys.
            ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
            mPool.reset();
        }
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    // A pooled object, held, with a block of `bytes` (none for 0).
    HeapBlockObject* Hold(std::int64_t id, std::size_t bytes)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        HeapBlockObject* object = mPool->Find(id, PoolObjectLoader::kNoLoad);
        if (object != nullptr && bytes > 0)
            object->Take(bytes);
        return object;
    }
    void Release(PoolObject* object)
    {
        ObjectTreeLock::WriteGuard tree(mContext->GetObjectTreeLock());
        object->Release();
    }

    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<DynamicObjectPool<HeapBlockObject>> mPool;
};

// A heap that runs below its low-water mark queues its cleanup on the
// context's sub-rate task queue (nothing is evicted on the allocating
// thread); the control side's drain of that queue evicts the unreferenced
// objects, oldest first, until the heap is above the mark again, and leaves
// the referenced ones.
TEST_F(EngineSampleHeapCleanupTest, TheCleanupEvictsUnreferencedPooledObjectsOnTheControlSide)
{
    PcmDynamicHeap* heap = PcmDynamicHeap::GetInstance();
    ASSERT_EQ(heap->GetCapacity(), (std::int64_t{1} << 20) - DynamicHeap::kPoolOverhead);
    const std::int64_t mark = heap->GetLowWaterMark();
    ASSERT_EQ(mark, heap->GetCapacity() / 64);
    const std::size_t quarter = static_cast<std::size_t>(heap->GetCapacity() / 4);

    HeapBlockObject* oldest = Hold(1, quarter);
    HeapBlockObject* older = Hold(2, quarter);
    HeapBlockObject* held = Hold(3, quarter);
    for (HeapBlockObject* object : {oldest, older, held}) {
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->HoldsMemory());
    }
    Release(oldest);
    Release(older);
    EXPECT_EQ(mContext->GetPoolManager().GetOldestUnused(), oldest);
    EXPECT_FALSE(heap->IsCleanupRequested());

    // The last block leaves less than the mark free.
    const std::size_t queuedBefore = mContext->GetSubrateTaskQueue().GetQueuedCount();
    void* filler = heap->Allocate(static_cast<std::size_t>(heap->GetFreeBytes() - mark));
    ASSERT_NE(filler, nullptr);
    ASSERT_LT(heap->GetFreeBytes(), mark);
    EXPECT_TRUE(heap->IsCleanupRequested());
    EXPECT_EQ(mContext->GetSubrateTaskQueue().GetQueuedCount(), queuedBefore + 1);
    EXPECT_TRUE(mPool->Contains(1));

    mContext->DrainSubrateTasks();
    EXPECT_FALSE(heap->IsCleanupRequested());
    EXPECT_GE(heap->GetFreeBytes(), mark);
    // One eviction was enough: the newer unreferenced object and the held one
    // stay.
    EXPECT_FALSE(mPool->Contains(1));
    EXPECT_TRUE(mPool->Contains(2));
    EXPECT_TRUE(mPool->Contains(3));
    EXPECT_EQ(mContext->GetPoolManager().GetOldestUnused(), older);

    // Below the mark again with nothing unreferenced left (the newer object
    // is held again): the cleanup ends without evicting a held object.
    EXPECT_EQ(Hold(2, 0), older);
    EXPECT_EQ(mContext->GetPoolManager().GetOldestUnused(), nullptr);
    HeapBlockObject* last = Hold(4, static_cast<std::size_t>(heap->GetFreeBytes() - mark));
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->HoldsMemory());
    EXPECT_TRUE(heap->IsCleanupRequested());
    mContext->DrainSubrateTasks();
    EXPECT_FALSE(heap->IsCleanupRequested());
    EXPECT_LT(heap->GetFreeBytes(), mark);
    for (std::int64_t id : {2, 3, 4})
        EXPECT_TRUE(mPool->Contains(id)) << id;

    heap->Free(filler);
    for (HeapBlockObject* object : {older, held, last})
        Release(object);
}

} // namespace
} // namespace Quorvane::Testing
