/*
 * Checks how a LoadStatusListener follows the loads of pool objects and passes their progress on.
 * Find with a listener queues the load in QueuedLoader and puts the object under watch; the test
 * then calls Finish, whose SetLoadStatus runs the listener's hooks. A watch is recorded on both
 * sides, in the listener and in the object, so the tests check both counts. Each Find is matched
 * by a Release before its test ends. The last test sets the status from a second thread to race it
 * against Watch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/BinaryFileRead.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/LoadProgressItem.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {
namespace PoolObjectLoadStatusListenerTests {

// Queues load requests; the test ends each load itself with Finish, as the
// background loader's thread would.
class QueuedLoader final : public PoolObjectLoader {
public:
    int RequestLoad(PoolObject* object, int priority) override
    {
        object->SetLoadStatus(PoolObject::LOADING);
        queued.push_back(object);
        return PoolObject::LOADING;
    }
    // Takes the object off the queue before it may be deleted, so the queue never keeps a dangling
    // pointer. It deletes just a dying object without references; otherwise somebody still holds
    // it.
    void CancelLoad(PoolObject* object, bool force) override
    {
        queued.erase(std::remove(queued.begin(), queued.end(), object), queued.end());
        if (object->IsDying() && object->GetReferenceCount() == 0)
            delete object;
    }
    // There is no loader thread here: a load ends on whichever thread calls Finish.
    bool IsLoadingOnCurrentThread(const PoolObject*) const override { return false; }

    // Leaves the queue before the status changes, because setting an ending status runs the
    // listeners' hooks, which should find the queue up to date.
    void Finish(PoolObject* object, int status)
    {
        queued.erase(std::remove(queued.begin(), queued.end(), object), queued.end());
        object->SetLoadStatus(status);
    }

    std::vector<PoolObject*> queued;
};

class Wave : public PoolObject {
public:
    int DoBackgroundLoad(std::atomic<bool>*) override { return LOADED; }
    // A weight of 100 per id keeps the sums easy to follow: ids 1 and 2 together weigh 300.
    std::int64_t GetLoadWeight() const override { return GetId() * 100; }
};

// Keeps the figures a listener reports. The percentage uses integer division, so 100 of 300 gives
// 33, and a total of 0 gives 0 instead of a division by zero.
class RecordingProgress : public LoadProgressItem {
public:
    void SetTotal(std::int64_t newTotal, bool restart) override
    {
        total = newTotal;
        if (restart)
            done = 0;
        percent = total > 0 ? done * 100 / total : 0;
    }
    void AddProgress(std::int64_t count) override
    {
        done += count;
        percent = total > 0 ? done * 100 / total : 0;
    }
    // Leaves done as it is, so a test can tell completion from progress that was really counted.
    void SetComplete() override { percent = 100; }
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t percent = 0;
};

// Counts the calls instead of setting a flag, so a hook that runs twice is noticed.
class RecordingListener : public PoolObject::LoadStatusListener {
public:
    using PoolObject::LoadStatusListener::LoadStatusListener;
    void AllLoaded() override { ++allLoaded; }
    void LoadFailed(PoolObject* object, int status) override { failures.emplace_back(object, status); }
    int allLoaded = 0;
    std::vector<std::pair<PoolObject*, int>> failures;
};

// The order of the members matters: the manager is built from the lock and the loader, and the
// pool from the manager. Destruction runs the other way, so the pool goes first.
class LoadStatusListenerTest : public testing::Test {
protected:
    ObjectTreeLock mTree;
    QueuedLoader mLoader;
    DynamicObjectPoolManager mManager{mTree, mLoader};
    DynamicObjectPool<Wave> mPool{"Waves", mManager};
};

TEST_F(LoadStatusListenerTest, AllLoadedOnceAfterTheLastWatchedLoadEnds)
{
    RecordingProgress progress;
    RecordingListener listener(&progress);
    Wave* first = mPool.Find(1, 0, &listener);
    Wave* second = mPool.Find(2, 0, &listener);
    ASSERT_EQ(mLoader.queued.size(), 2u);
    EXPECT_EQ(listener.GetWatchedCount(), 2);
    EXPECT_EQ(listener.GetTotalLoadWeight(), 300);
    EXPECT_EQ(progress.total, 300);

    first->ReportLoadProgress(100);
    EXPECT_EQ(progress.percent, 33);
    mLoader.Finish(first, PoolObject::LOADED);
    // The second object is still loading, so the end of the first merely drops that one from the
    // watch.
    EXPECT_EQ(listener.allLoaded, 0);
    EXPECT_FALSE(listener.IsWatching(first));
    EXPECT_EQ(first->GetLoadStatusListenerCount(), 0);

    // Reports 150 of a weight of 200, so the counts alone would stop at 250 of 300. The 100
    // percent below has to come from the end of the load.
    second->ReportLoadProgress(150);
    mLoader.Finish(second, PoolObject::LOADED);
    EXPECT_EQ(listener.allLoaded, 1);
    EXPECT_EQ(progress.percent, 100);
    EXPECT_EQ(listener.GetTotalLoadWeight(), 0);
    EXPECT_TRUE(listener.failures.empty());

    // A loaded object is not watched again.
    EXPECT_EQ(mPool.Find(1, 0, &listener), first);
    EXPECT_EQ(listener.GetWatchedCount(), 0);
    // The object was found twice, so it needs two releases.
    first->Release();
    first->Release();
    second->Release();
}

// An ending status and whether LoadFailed is expected for it; AllLoaded is expected in every case.
struct EndCase {
    const char* name;
    int status;
    bool failureHook;
};

// Takes WithParamInterface instead of TestWithParam because the fixture already derives from
// testing::Test, which must not be inherited twice.
class LoadEndTest : public LoadStatusListenerTest, public testing::WithParamInterface<EndCase> {};

TEST_P(LoadEndTest, EndingStatusReachesTheHooks)
{
    const EndCase& c = GetParam();
    RecordingListener listener;
    Wave* wave = mPool.Find(1, 0, &listener);
    mLoader.Finish(wave, c.status);
    // AllLoaded means that no watched load is pending any more, not that the loads succeeded, so
    // it also runs after a failure or an abort. An abort does not count as a failure.
    EXPECT_EQ(listener.allLoaded, 1);
    EXPECT_EQ(listener.failures.size(), c.failureHook ? 1u : 0u);
    if (c.failureHook) {
        EXPECT_EQ(listener.failures[0].first, wave);
        EXPECT_EQ(listener.failures[0].second, c.status);
    }
    EXPECT_EQ(wave->GetLoadStatusListenerCount(), 0);
    wave->Release(true);
}

INSTANTIATE_TEST_SUITE_P(Statuses, LoadEndTest,
                         testing::Values(EndCase{"Loaded", PoolObject::LOADED, false},
                                         EndCase{"NoMemory", PoolObject::FAILED_NO_MEMORY, true},
                                         EndCase{"Failed", PoolObject::FAILED, true},
                                         EndCase{"Aborted", PoolObject::ABORTED, false}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(LoadStatusListenerTest, StatusesBeforeTheEndTellNobody)
{
    RecordingListener listener;
    Wave* wave = mPool.Find(1, 0, &listener);
    // Neither NOT_LOADED nor LOADING ends a load, so the watch must survive both.
    wave->SetLoadStatus(PoolObject::NOT_LOADED);
    wave->SetLoadStatus(PoolObject::LOADING);
    EXPECT_EQ(listener.allLoaded, 0);
    EXPECT_TRUE(listener.IsWatching(wave));
    mLoader.Finish(wave, PoolObject::LOADED);
    EXPECT_EQ(listener.allLoaded, 1);
    wave->Release(true);
}

TEST_F(LoadStatusListenerTest, WatchingAFailedObjectCallsTheFailureHookAtOnce)
{
    RecordingListener listener;
    // With kNoLoad nothing is queued, so the status can be set to FAILED before any listener knows
    // the object.
    Wave* wave = mPool.Find(1, PoolObjectLoader::kNoLoad);
    wave->SetLoadStatus(PoolObject::FAILED);
    // The load has already ended, so Watch reports the failure itself and registers nothing.
    // AllLoaded stays silent because no watched load came to its end.
    listener.Watch(wave);
    ASSERT_EQ(listener.failures.size(), 1u);
    EXPECT_EQ(listener.failures[0].second, PoolObject::FAILED);
    EXPECT_EQ(listener.GetWatchedCount(), 0);
    EXPECT_EQ(wave->GetLoadStatusListenerCount(), 0);
    EXPECT_EQ(listener.allLoaded, 0);
    wave->Release(true);
}

TEST_F(LoadStatusListenerTest, LoadWeightsAddUpPastThe32BitRange)
{
    RecordingProgress progress;
    RecordingListener listener(&progress);
    Wave* first = mPool.Find(30000000, 0, &listener);  // weight 3e9 each
    Wave* second = mPool.Find(30000001, 0, &listener);
    // 3000000000 + 3000000100, which is more than 32 bits can hold (4294967296 values), so a
    // narrower sum would wrap.
    EXPECT_EQ(listener.GetTotalLoadWeight(), std::int64_t{6000000100});
    EXPECT_EQ(progress.total, std::int64_t{6000000100});
    first->ReportLoadProgress(std::int64_t{3000000000});
    EXPECT_EQ(progress.done, std::int64_t{3000000000});
    // 3000000000 * 100 / 6000000100 is just under 50, and integer division cuts it to 49.
    EXPECT_EQ(progress.percent, 49);
    mLoader.Finish(first, PoolObject::LOADED);
    mLoader.Finish(second, PoolObject::LOADED);
    first->Release(true);
    second->Release(true);
}

TEST_F(LoadStatusListenerTest, WatchingTwiceCountsOnce)
{
    RecordingProgress progress;
    RecordingListener listener(&progress);
    Wave* wave = mPool.Find(2, 0, &listener);
    // Find has already put the object under watch. A second entry would double the weight to 400
    // and leave two registrations on the object.
    listener.Watch(wave);
    EXPECT_EQ(listener.GetWatchedCount(), 1);
    EXPECT_EQ(wave->GetLoadStatusListenerCount(), 1);
    EXPECT_EQ(listener.GetTotalLoadWeight(), 200);
    mLoader.Finish(wave, PoolObject::LOADED);
    EXPECT_EQ(listener.allLoaded, 1);
    wave->Release(true);
}

// Several listeners on one object, one of which stops the others' watching
// from inside its hook: the walk skips the cleared entries.
class StoppingListener : public RecordingListener {
public:
    void AllLoaded() override
    {
        RecordingListener::AllLoaded();
        for (PoolObject::LoadStatusListener* other : others)
            other->StopWatchingAll();
    }
    // Not owned; each listener here must still be alive when AllLoaded runs.
    std::vector<PoolObject::LoadStatusListener*> others;
};

TEST_F(LoadStatusListenerTest, HooksMayStopOtherListenersDuringTheWalk)
{
    StoppingListener stopper;
    RecordingListener later;
    // The stopper is registered first, so the walk reaches it while the entry of the later
    // listener is still ahead. In the other order the later one would already have been told.
    Wave* wave = mPool.Find(1, 0, &stopper);
    later.Watch(wave);
    stopper.others.push_back(&later);
    EXPECT_EQ(wave->GetLoadStatusListenerCount(), 2);

    mLoader.Finish(wave, PoolObject::LOADED);
    EXPECT_EQ(stopper.allLoaded, 1);
    EXPECT_EQ(later.allLoaded, 0);
    EXPECT_EQ(later.GetWatchedCount(), 0);
    EXPECT_EQ(wave->GetLoadStatusListenerCount(), 0);
    wave->Release(true);
}

TEST_F(LoadStatusListenerTest, StopAndResetCompleteTheProgress)
{
    RecordingProgress progress;
    RecordingListener listener(&progress);
    Wave* first = mPool.Find(1, 0, &listener);
    Wave* second = mPool.Find(2, 0, &listener);
    // Completes the progress and clears both sides of each watch, but does not count as the loads
    // ending: AllLoaded is not called, not even when the first load finishes below.
    listener.StopWatchingAll();
    EXPECT_EQ(progress.percent, 100);
    EXPECT_EQ(listener.GetWatchedCount(), 0);
    EXPECT_EQ(first->GetLoadStatusListenerCount(), 0);
    EXPECT_EQ(second->GetLoadStatusListenerCount(), 0);
    mLoader.Finish(first, PoolObject::LOADED);
    EXPECT_EQ(listener.allLoaded, 0);

    // Set back so that the 100 checked next can come from ResetWatching alone.
    progress.percent = 0;
    // The second object is still LOADING, so it can be watched again.
    listener.Watch(second);
    listener.ResetWatching();
    EXPECT_EQ(progress.percent, 100);
    EXPECT_EQ(listener.GetWatchedCount(), 0);
    // A live object stops calling the listener, so it may be destroyed.
    EXPECT_EQ(second->GetLoadStatusListenerCount(), 0);
    listener.Watch(second);
    EXPECT_EQ(second->GetLoadStatusListenerCount(), 1);
    mLoader.Finish(second, PoolObject::LOADED);
    EXPECT_EQ(listener.allLoaded, 1);
    first->Release(true);
    second->Release(true);
}

TEST_F(LoadStatusListenerTest, DestroyedObjectLeavesItsListenersAndDestroyedListenerItsObjects)
{
    RecordingListener listener;
    Wave* gone = mPool.Find(1, 0, &listener);
    Wave* kept = mPool.Find(2, 0, &listener);
    gone->Release(true);  // discarded while loading: deleted
    EXPECT_FALSE(listener.IsWatching(gone));
    EXPECT_EQ(listener.GetWatchedCount(), 1);
    EXPECT_EQ(listener.allLoaded, 0);

    {
        // Goes out of scope while kept is still loading. Its destructor has to take it off the
        // object, or Finish below would call a destroyed listener.
        RecordingListener shortLived;
        shortLived.Watch(kept);
        EXPECT_EQ(kept->GetLoadStatusListenerCount(), 2);
    }
    EXPECT_EQ(kept->GetLoadStatusListenerCount(), 1);
    mLoader.Finish(kept, PoolObject::LOADED);
    EXPECT_EQ(listener.allLoaded, 1);
    kept->Release(true);
}

TEST_F(LoadStatusListenerTest, FileReadProgressReachesEveryWatchingProgressItem)
{
    // A writable array, because mkdtemp replaces the X characters in place; afterwards it holds
    // the directory name used for the path and the removal.
    char pattern[] = "/tmp/pool-read-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/wave.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << std::string(20000, 'w');

    RecordingProgress a;
    RecordingProgress b;
    RecordingListener withProgress(&a);
    RecordingListener alsoWithProgress(&b);
    RecordingListener without;
    // The weight of 200 * 100 equals the file size in bytes, so reading the whole file brings the
    // progress to exactly 100 percent.
    Wave* wave = mPool.Find(200, 0, &withProgress);  // weight 20000
    alsoWithProgress.Watch(wave);
    // Has no progress item, so reporting must pass over it while still reaching the other two.
    without.Watch(wave);

    BinaryFileRead file;
    ASSERT_TRUE(file.Open(path));
    std::vector<char> data(20000);
    std::atomic<bool> abort = false;
    EXPECT_TRUE(wave->ReadFileWithProgress(file, data.data(), 20000, &abort));
    EXPECT_EQ(a.done, 20000);
    EXPECT_EQ(b.done, 20000);
    EXPECT_EQ(a.percent, 100);

    abort = true;
    EXPECT_FALSE(wave->ReadFileWithProgress(file, data.data(), 100, &abort));
    EXPECT_EQ(a.done, 20100);  // an aborted read completes its share
    mLoader.Finish(wave, PoolObject::LOADED);
    wave->Release(true);
    std::filesystem::remove_all(pattern);
}

// A watch and the end of the load racing on two threads: either the watch
// sees the load ended, or the end of the load reaches the listener; it is
// never left watching an object whose load has ended.
TEST_F(LoadStatusListenerTest, WatchRacingTheEndOfTheLoadIsNeverLost)
{
    Wave* wave = mPool.Find(1, PoolObjectLoader::kNoLoad);
    for (int round = 0; round < 300; ++round) {
        // Opens the load again each round, as the round before left the object in an ending
        // status.
        wave->SetLoadStatus(PoolObject::LOADING);
        // A new listener each round, so its counts start at zero.
        RecordingListener listener;
        std::thread loader([&] { wave->SetLoadStatus(round % 2 == 0 ? PoolObject::LOADED : PoolObject::FAILED); });
        listener.Watch(wave);
        // Both sides of the race must be over before the counts are checked; the thread also uses
        // round by reference.
        loader.join();
        ASSERT_EQ(listener.GetWatchedCount(), 0) << "round " << round;
        ASSERT_EQ(wave->GetLoadStatusListenerCount(), 0) << "round " << round;
        // Whichever side wins, the failure arrives exactly once, from Watch or from the end of the
        // load. AllLoaded is not checked, since a watch that comes too late does not trigger it.
        if (round % 2 != 0) {
            ASSERT_EQ(listener.failures.size(), 1u) << "round " << round;
        }
    }
    wave->Release(true);
}

} // namespace PoolObjectLoadStatusListenerTests
} // namespace Quorvane
