#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {
namespace {

std::atomic<int> gLive{0};
std::atomic<int> gLoads{0};

class Sample : public PoolObject {
public:
    Sample() { ++gLive; }
    ~Sample() override { --gLive; }
    int DoBackgroundLoad(volatile bool*) override
    {
        ++gLoads;
        return GetId() < 0 ? FAILED : LOADED;
    }
};

class DynamicObjectPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        gLive = 0;
        gLoads = 0;
    }
    ObjectTreeLock mTree;
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager mManager{mTree, mLoader};
    DynamicObjectPool<Sample> mPool{"Samples", mManager};
};

TEST_F(DynamicObjectPoolTest, ReferencesAreCountedAndReleasedObjectsCached)
{
    Sample* a = mPool.Find(7, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_EQ(mPool.Find(7, 0), a);  // loaded: no second load
    EXPECT_EQ(a->GetReferenceCount(), 2);
    EXPECT_EQ(gLoads, 1);

    a->Release();
    a->Release();
    // Unreferenced but cached: still keyed and loaded.
    EXPECT_EQ(gLive, 1);
    EXPECT_TRUE(a->IsInPool());
    EXPECT_EQ(mManager.GetOldestUnused(), a);

    EXPECT_EQ(mPool.Find(7, 0), a);  // reused from the cache
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    EXPECT_EQ(gLoads, 1);
    a->Release(true);  // discard now
    EXPECT_EQ(gLive, 0);
    EXPECT_FALSE(mPool.Contains(7));
}

TEST_F(DynamicObjectPoolTest, OldestUnreferencedIsFreedFirst)
{
    for (int id = 1; id <= 3; ++id)
        mPool.Find(id, PoolObjectLoader::kNoLoad)->Release();
    EXPECT_EQ(gLoads, 0);
    EXPECT_EQ(mManager.GetOldestUnused()->GetId(), 1);
    EXPECT_EQ(mManager.GetNewestUnused()->GetId(), 3);
    ASSERT_TRUE(mManager.FreeOldestUnused());
    EXPECT_FALSE(mPool.Contains(1));
    EXPECT_TRUE(mPool.Contains(2));
    EXPECT_EQ(gLive, 2);

    mPool.SetMaximumObjectCount(2);
    Sample* fourth = mPool.Find(4, 0);  // full: id 2 goes
    EXPECT_FALSE(mPool.Contains(2));
    EXPECT_TRUE(mPool.Contains(3));
    fourth->Release();
    mManager.FreeAllUnused();
    EXPECT_EQ(gLive, 0);
    EXPECT_FALSE(mManager.FreeOldestUnused());
}

TEST_F(DynamicObjectPoolTest, ReleasedObjectNoLongerKeyedIsDeleted)
{
    Sample* a = mPool.Find(1, 0);
    mPool.ChangeId(a, 1, 2);
    EXPECT_FALSE(mPool.Contains(1));
    EXPECT_TRUE(mPool.ContainsObject(a));
    Sample* b = mPool.Find(2, PoolObjectLoader::kNoLoad);
    EXPECT_EQ(a, b);
    a->Release();
    a->Release();

    Sample* c = mPool.Find(5, 0);
    Sample* replacement = mPool.Find(6, 0);
    mPool.ChangeId(replacement, 6, 5);  // overwrites the key of c
    EXPECT_FALSE(c->IsInPool());
    c->Release();  // not keyed to itself any more: deleted
    EXPECT_EQ(gLive, 2);
    replacement->Release();
}

TEST_F(DynamicObjectPoolTest, PreloadCachesWithoutReference)
{
    mPool.Preload(9);
    ASSERT_TRUE(mPool.Contains(9));
    EXPECT_EQ(gLoads, 1);
    EXPECT_EQ(mManager.GetOldestUnused()->GetId(), 9);
    EXPECT_EQ(mManager.GetOldestUnused()->GetReferenceCount(), 0);
}

TEST_F(DynamicObjectPoolTest, FailedLoadIsReported)
{
    Sample* failed = mPool.Find(-1, 0);
    EXPECT_EQ(failed->GetLoadStatus(), PoolObject::FAILED);
    failed->Release();
    EXPECT_EQ(mPool.Find(-1, 0), failed);  // not loaded: loaded again
    EXPECT_EQ(gLoads, 2);
    failed->Release(true);
}

// Finding and releasing from two threads at once: both paths take the tree
// lock before the pool mutex, so they cannot deadlock, and the counts stay
// consistent.
TEST_F(DynamicObjectPoolTest, FindAndReleaseFromTwoThreads)
{
    Sample* kept = mPool.Find(1, 0);
    std::atomic<bool> go{false};
    auto finder = [&] {
        while (!go) {
        }
        for (int i = 0; i < 2000; ++i) {
            PoolObject* object = mPool.FindObject(1 + i % 3, 0);
            ASSERT_NE(object, nullptr);
            object->Release();
        }
    };
    auto releaser = [&] {
        while (!go) {
        }
        for (int i = 0; i < 2000; ++i) {
            // Holding the tree lock itself, as callers inside the tree do:
            // the last release makes the pool take its mutex.
            ObjectTreeLock::WriteGuard tree(mTree);
            PoolObject* object = mPool.FindObject(1 + (i + 1) % 3, PoolObjectLoader::kNoLoad);
            ASSERT_NE(object, nullptr);
            object->Release();
        }
    };
    std::thread first(finder);
    std::thread second(releaser);
    go = true;
    first.join();
    second.join();
    EXPECT_EQ(kept->GetReferenceCount(), 1);
    EXPECT_TRUE(kept->IsInPool());
    kept->Release();
    mManager.FreeAllUnused();
    EXPECT_EQ(gLive, 0);
}

} // namespace
} // namespace Quorvane
