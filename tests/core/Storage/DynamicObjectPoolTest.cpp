#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DiscardingObjectPool.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/PoolObjectPointer.h"
#include "Storage/ReloadEditedObjectPool.h"

namespace Quorvane {
namespace {

std::atomic<int> gLive{0};
std::atomic<int> gLoads{0};

class Sample : public PoolObject {
public:
    Sample() { ++gLive; }
    ~Sample() override { --gLive; }
    int DoBackgroundLoad(std::atomic<bool>*) override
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

// A caller's old id need not be the key the object is filed under (a
// record's previous row id, say): the object is still filed under its new
// id alone, and the pool's end deletes it once.
TEST_F(DynamicObjectPoolTest, RekeyingWithAnotherOldIdLeavesOneKey)
{
    auto pool = std::make_unique<DynamicObjectPool<Sample>>("Records", mManager);
    Sample* a = pool->Find(3, 0);
    pool->ChangeId(a, 0, 4);
    const bool keyedOnce = !pool->Contains(3) && pool->Contains(4) && pool->GetObjectCount() == 1;
    EXPECT_TRUE(keyedOnce);
    EXPECT_EQ(a->GetId(), 4);
    a->Release();
    if (!keyedOnce) {
        // Filed twice, it would be deleted twice: leave that pool undone.
        static_cast<void>(pool.release());
        return;
    }
    EXPECT_EQ(mManager.GetOldestUnused(), a);
    pool.reset();
    EXPECT_EQ(gLive, 0);
}

// A cached object whose key another object took is keyed nowhere: it goes
// with its pool, not later through the manager's cache.
TEST_F(DynamicObjectPoolTest, AnUnkeyedCachedObjectGoesWithItsPool)
{
    auto pool = std::make_unique<DynamicObjectPool<Sample>>("Records", mManager);
    Sample* displaced = pool->Find(5, 0);
    displaced->Release();
    Sample* replacement = pool->Find(6, 0);
    pool->ChangeId(replacement, 6, 5);
    replacement->Release();
    EXPECT_FALSE(displaced->IsInPool());
    pool.reset();
    EXPECT_EQ(gLive, 0);
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    if (mManager.GetOldestUnused() == displaced)
        mManager.RemoveUnused(displaced);  // its pool is gone: not freed through it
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

TEST_F(DynamicObjectPoolTest, FindWithoutLoadMakesAnUnloadedObjectWithOneReference)
{
    Sample* a = mPool.Find(3, PoolObjectLoader::kNoLoad);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_EQ(a->GetLoadStatus(), PoolObject::NOT_LOADED);
    EXPECT_EQ(gLoads, 0);
    EXPECT_STREQ(a->GetPoolName(), "Samples");
    a->Release(true);
}

TEST_F(DynamicObjectPoolTest, ReleaseAtZeroTellsThePoolAgainAndCachesOnce)
{
    Sample* a = mPool.Find(1, 0);
    Sample* b = mPool.Find(2, 0);
    a->Release();
    b->Release();
    a->Release();  // already 0: cached again, now the newest
    EXPECT_EQ(a->GetReferenceCount(), 0);
    EXPECT_EQ(mManager.GetNewestUnused(), a);
    EXPECT_EQ(mManager.GetOldestUnused(), b);
    ASSERT_TRUE(mManager.FreeOldestUnused());
    ASSERT_TRUE(mManager.FreeOldestUnused());
    EXPECT_FALSE(mManager.FreeOldestUnused());  // a was listed once
    EXPECT_EQ(gLive, 0);
}

TEST_F(DynamicObjectPoolTest, SetIdRekeysTheObject)
{
    Sample* a = mPool.Find(1, 0);
    a->SetId(10);
    EXPECT_EQ(a->GetId(), 10);
    EXPECT_FALSE(mPool.Contains(1));
    EXPECT_TRUE(mPool.ContainsObject(a));
    EXPECT_EQ(mPool.Find(10, 0), a);
    a->Release();
    a->Release();
    EXPECT_TRUE(a->IsInPool());  // cached under its new id
}

TEST_F(DynamicObjectPoolTest, PointersCountTheirReferences)
{
    PoolObjectPointer<Sample> first(mPool.Find(5, 0));
    ASSERT_TRUE(first);
    Sample* sample = first.Get();
    {
        PoolObjectPointer<Sample> copy = first;
        EXPECT_EQ(sample->GetReferenceCount(), 2);
        PoolObjectPointer<Sample> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(sample->GetReferenceCount(), 2);
        PoolObjectPointer<Sample> shared = PoolObjectPointer<Sample>::Share(sample);
        EXPECT_EQ(sample->GetReferenceCount(), 3);
        shared = moved;  // same object: one reference each
        EXPECT_EQ(sample->GetReferenceCount(), 3);
    }
    EXPECT_EQ(sample->GetReferenceCount(), 1);
    first.Reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(mManager.GetOldestUnused(), sample);  // cached, not deleted
    EXPECT_EQ(gLive, 1);
    PoolObjectPointer<Sample> again(mPool.Find(5, 0));
    EXPECT_EQ(again.Get(), sample);
    EXPECT_EQ(gLoads, 1);
}

// An object constructed from a name gets the pool's name for new objects.
class NamedSample : public PoolObject {
public:
    explicit NamedSample(const char* name) : name(name) {}
    int DoBackgroundLoad(std::atomic<bool>*) override { return LOADED; }
    const char* name;
};

TEST_F(DynamicObjectPoolTest, NewObjectsAreNamedByThePool)
{
    DynamicObjectPool<NamedSample> pool{"Named", mManager};
    NamedSample* object = pool.Find(1, PoolObjectLoader::kNoLoad);
    EXPECT_STREQ(object->name, "Pool Object");
    object->Release(true);
}

TEST_F(DynamicObjectPoolTest, DiscardingPoolDeletesOnLastRelease)
{
    DiscardingObjectPool<Sample> waves{"Wave Tables", mManager};
    Sample* wave = waves.Find(1, 0);
    wave->AddReference();
    wave->Release();
    EXPECT_TRUE(waves.Contains(1));
    wave->Release();  // the last: discarded and deleted by the loader
    EXPECT_FALSE(waves.Contains(1));
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    EXPECT_EQ(gLive, 0);
}

// An object edited in place, like a performance.
class EditedSample : public Sample {
public:
    bool HasUnsavedEdits() { return edited; }
    void ClearUndoHistory()
    {
        ++cleared;
        edited = false;
    }
    int DoBackgroundLoad(std::atomic<bool>* abort) override
    {
        ++loads;
        if (duringLoad)
            duringLoad();
        return Sample::DoBackgroundLoad(abort);
    }
    std::function<void()> duringLoad;
    bool edited = false;
    int cleared = 0;
    int loads = 0;
};

TEST_F(DynamicObjectPoolTest, EditedObjectIsReloadedWhenItsLastHolderGoes)
{
    ReloadEditedObjectPool<EditedSample> performances{"Performances", mManager};
    EditedSample* kept = performances.Find(1, 0);
    EditedSample* edited = performances.Find(2, 0);
    edited->edited = true;
    kept->Release();
    // The reload runs while the object is the newest unreferenced one; the
    // loader's own object is never freed under it, the older one is.
    std::vector<bool> freed;
    edited->duringLoad = [&] {
        freed.push_back(mManager.FreeOldestUnused());
        freed.push_back(mManager.FreeOldestUnused());
    };
    edited->Release();
    edited->duringLoad = nullptr;
    EXPECT_EQ(freed, (std::vector<bool>{true, false}));
    EXPECT_FALSE(performances.Contains(1));  // `kept` is gone
    EXPECT_EQ(edited->cleared, 1);
    EXPECT_EQ(edited->loads, 2);  // reloaded from its stored form
    EXPECT_EQ(edited->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(mManager.GetNewestUnused(), edited);

    // Not loaded: nothing to throw away.
    EditedSample* unloaded = performances.Find(3, PoolObjectLoader::kNoLoad);
    unloaded->edited = true;
    unloaded->Release();
    EXPECT_EQ(unloaded->cleared, 0);
    EXPECT_EQ(unloaded->loads, 0);

    // No unsaved edits: cached as it is.
    EditedSample* clean = performances.Find(4, 0);
    clean->Release();
    EXPECT_EQ(clean->loads, 1);
    EXPECT_EQ(clean->cleared, 0);
    EXPECT_EQ(clean->GetLoadStatus(), PoolObject::LOADED);
}

// Runs the test's action from inside its own load, as a load that needs
// memory or ends up discarding objects would.
std::function<void(PoolObject*)> gDuringLoad;

class HookedSample : public Sample {
public:
    int DoBackgroundLoad(std::atomic<bool>* abort) override
    {
        if (gDuringLoad) {
            // Once: loads requested from inside the action run without it.
            auto action = std::move(gDuringLoad);
            gDuringLoad = nullptr;
            action(this);
        }
        return Sample::DoBackgroundLoad(abort);
    }
};

class PoolLoadHookTest : public DynamicObjectPoolTest {
protected:
    void TearDown() override { gDuringLoad = nullptr; }
    DynamicObjectPool<HookedSample> mHooked{"Hooked", mManager};
};

// A load that runs at once and discards its own object: the pool still uses
// the object after the load (reference, listener), so the loader must not
// delete it before the pool is done with it.
TEST_F(PoolLoadHookTest, ObjectDiscardedByItsOwnLoadOutlivesFindObject)
{
    gDuringLoad = [](PoolObject* object) { object->Discard(); };
    HookedSample* found = mHooked.Find(1, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(gLive, 1);
    EXPECT_TRUE(found->IsDying());
    EXPECT_FALSE(found->IsInPool());
    EXPECT_EQ(found->GetReferenceCount(), 1);
    EXPECT_EQ(found->GetLoadStatus(), PoolObject::LOADED);

    // The id now makes a new object; the dying one stays with its holder.
    HookedSample* fresh = mHooked.Find(1, 0);
    EXPECT_NE(fresh, found);
    EXPECT_EQ(gLive, 2);
    found->Release();  // the last holder: deleted
    EXPECT_EQ(gLive, 1);
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    EXPECT_TRUE(mHooked.ContainsObject(fresh));
    fresh->Release(true);
    EXPECT_EQ(gLive, 0);
}

TEST_F(PoolLoadHookTest, HeldObjectDiscardedByItsReloadStaysWithItsHolders)
{
    HookedSample* held = mHooked.Find(2, PoolObjectLoader::kNoLoad);
    gDuringLoad = [](PoolObject* object) { object->Discard(); };
    ASSERT_EQ(mHooked.Find(2, 0), held);
    EXPECT_EQ(held->GetReferenceCount(), 2);
    EXPECT_TRUE(held->IsDying());
    held->Release();
    EXPECT_EQ(gLive, 1);
    held->Release();
    EXPECT_EQ(gLive, 0);
}

TEST_F(PoolLoadHookTest, PreloadedObjectDiscardedByItsOwnLoadIsDeletedAfterIt)
{
    gDuringLoad = [](PoolObject* object) { object->Discard(); };
    mHooked.Preload(3);
    EXPECT_EQ(gLoads, 1);
    EXPECT_EQ(gLive, 0);
    EXPECT_FALSE(mHooked.Contains(3));
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
}

// An unheld object whose load finds 5, and the load of 5 discards the
// first: it is still loading further out, so it must survive until its own
// load has ended, and is deleted then.
TEST_F(PoolLoadHookTest, ObjectDiscardedFromANestedLoadIsDeletedAfterItsOwnLoad)
{
    HookedSample* outer = mHooked.Find(4, PoolObjectLoader::kNoLoad);
    outer->Release();  // cached, not loaded
    gDuringLoad = [this](PoolObject* self) {
        gDuringLoad = [self](PoolObject*) { self->Discard(); };
        HookedSample* inner = mHooked.Find(5, 0);
        EXPECT_TRUE(self->IsDying());
        EXPECT_EQ(gLive, 2);
        inner->Release();
    };
    mLoader.RequestLoad(outer, 0);
    EXPECT_EQ(gLoads, 2);
    EXPECT_EQ(gLive, 1);
    EXPECT_FALSE(mHooked.Contains(4));
    EXPECT_TRUE(mHooked.Contains(5));
    EXPECT_EQ(mManager.GetOldestUnused()->GetId(), 5);
}

// A pool object that its load discards while its last holder has gone: the
// reload of an edited object runs from the last Release, with no holder.
TEST_F(DynamicObjectPoolTest, EditedObjectDiscardedByItsReloadIsDeletedAfterIt)
{
    ReloadEditedObjectPool<EditedSample> performances{"Performances", mManager};
    EditedSample* edited = performances.Find(1, 0);
    edited->edited = true;
    edited->duringLoad = [edited] { edited->Discard(); };
    edited->Release();
    EXPECT_EQ(gLive, 0);
    EXPECT_FALSE(performances.Contains(1));
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
}

// The loader's thread loading a cached object: freeing memory from inside
// that load never frees the object itself, but frees older ones.
TEST_F(PoolLoadHookTest, FreeOldestUnusedSparesTheObjectBeingLoaded)
{
    const struct {
        std::int64_t loaded;
        std::vector<std::int64_t> freed;  // ids freed during the load, in order
    } cases[] = {
        {1, {}},   // the oldest: refused at once
        {3, {1, 2}},  // the newest: the older ones go, then it is the oldest
        {2, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded);
        std::vector<PoolObject*> cached;
        for (std::int64_t id = 1; id <= 3; ++id) {
            cached.push_back(mHooked.Find(id, 0));
            cached.back()->Release();
        }
        ASSERT_EQ(mManager.GetOldestUnused(), cached.front());
        PoolObject* loading = cached[static_cast<std::size_t>(c.loaded - 1)];
        std::vector<std::int64_t> freed;
        bool lastResult = true;
        gDuringLoad = [&](PoolObject*) {
            for (;;) {
                PoolObject* oldest = mManager.GetOldestUnused();
                const std::int64_t id = oldest != nullptr ? oldest->GetId() : -1;
                lastResult = mManager.FreeOldestUnused();
                if (!lastResult)
                    break;
                freed.push_back(id);
            }
        };
        EXPECT_EQ(mLoader.RequestLoad(loading, 0), PoolObject::LOADED);
        EXPECT_FALSE(lastResult);
        EXPECT_EQ(freed, c.freed);
        EXPECT_TRUE(mHooked.ContainsObject(loading));
        EXPECT_EQ(loading->GetLoadStatus(), PoolObject::LOADED);
        EXPECT_EQ(mManager.GetOldestUnused(), loading);
        // Outside the load it is freed like any other.
        mManager.FreeAllUnused();
        EXPECT_EQ(gLive, 0);
    }
}

// A pool that cannot make objects (out of memory, say).
class EmptyHandedPool : public DynamicObjectPoolBase {
public:
    using DynamicObjectPoolBase::DynamicObjectPoolBase;
    int made = 0;

protected:
    PoolObject* NewObject() override
    {
        ++made;
        return nullptr;
    }
};

class CountingListener : public PoolObject::LoadStatusListener {
public:
    void AllLoaded() override { ++calls; }
    void LoadFailed(PoolObject*, int) override { ++calls; }
    int calls = 0;
};

TEST_F(DynamicObjectPoolTest, FindObjectReturnsNullWhenNoObjectCanBeMade)
{
    EmptyHandedPool pool{"Empty", mManager};
    CountingListener listener;
    for (int priority : {0, 3, PoolObjectLoader::kNoLoad}) {
        SCOPED_TRACE(priority);
        EXPECT_EQ(pool.FindObject(1, priority), nullptr);
        EXPECT_EQ(pool.FindObject(1, priority, &listener), nullptr);
    }
    pool.Preload(1);
    EXPECT_EQ(pool.made, 7);
    EXPECT_FALSE(pool.Contains(1));
    EXPECT_EQ(pool.GetObjectCount(), 0u);
    EXPECT_EQ(mManager.GetOldestUnused(), nullptr);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(gLoads, 0);
}

} // namespace
} // namespace Quorvane
