/*
 * Drives a background loader through a pool of test objects whose loads are scripted by each test,
 * and checks load order, statuses, threads and object lifetimes. A test usually parks the loader's
 * thread in a gated load, so that requests, cancels and discards meet a queue that stands still,
 * then opens the gate and drains the queue. What the loads did is gathered in the global census
 * and in each object's counters, which the test reads after a listener has reported the end of the
 * load. Watching an object therefore comes before whatever lets its load end.
 */
#include "Bank/Loading/BackgroundLoader.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bank/Loading/SoundingDataReleaser.h"
#include "Engine/Context/Context.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoadStatusListener.h"

namespace Quorvane {
namespace {

using namespace std::chrono_literals;

// A generous bound for waits on another thread, so that a broken loader
// fails the test instead of hanging it.
constexpr auto kPatience = 10s;

// Counts live test objects; a waiter hears each deletion.
struct Census {
    // Guards the count and the order, since objects are loaded and deleted on the loader's thread
    // as well as on the test's.
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
    std::vector<std::int64_t> loadOrder;

    // Suits falling counts only: the destructor notifies and the constructor does not, and the
    // test is for equality, so a count that passes through the wanted number between two wakeups
    // is missed.
    bool WaitForLive(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return live == count; });
    }
    int GetLive()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return live;
    }
};
// Global because Loadable's constructor takes no argument through which a test could hand it a
// census. It outlasts each test, so SetUp resets it.
Census gCensus;

// A load that waits until the test opens it, or until its cancel flag is
// set (which it polls, as a load polls between chunks).
class Gate {
public:
    // Runs on the loading thread. A set cancel flag wins over an open gate, so a load that sees
    // both ends as ABORTED.
    int Pass(std::atomic<bool>* cancel)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mEntered = true;
        mChanged.notify_all();
        // The wait is cut into 1 ms slices because setting the cancel flag does not notify
        // mChanged; an untimed wait would sleep through a cancel.
        while (!mOpen && !*cancel)
            mChanged.wait_for(lock, 1ms);
        return *cancel ? PoolObject::ABORTED : PoolObject::LOADED;
    }
    // The entered flag is never cleared, so this returns at once if the load got here first. For
    // the same reason a gate serves one load.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [this] { return mEntered; });
    }
    // Opening is permanent: a load that arrives later passes without waiting.
    void Open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mOpen = false;
};

// A pool object whose load is whatever function the test puts into it, with records of how often
// and on which thread it ran.
class Loadable : public PoolObject {
public:
    using Load = std::function<int(Loadable&, std::atomic<bool>*)>;

    Loadable()
    {
        std::lock_guard<std::mutex> lock(gCensus.mutex);
        ++gCensus.live;
    }
    // May run on the loader's thread when a load ends on a discarded object, so the count changes
    // under the mutex and waiters are woken.
    ~Loadable() override
    {
        std::lock_guard<std::mutex> lock(gCensus.mutex);
        --gCensus.live;
        gCensus.changed.notify_all();
    }
    // Notes the id before the load runs, so the order is that of starts and not of ends, and a
    // load stuck at a gate is already listed.
    int DoBackgroundLoad(std::atomic<bool>* cancel) override
    {
        {
            // The inner scope gives the mutex back before the load runs. A load blocked at a gate
            // would otherwise keep it, and GetLive in the test would hang.
            std::lock_guard<std::mutex> lock(gCensus.mutex);
            gCensus.loadOrder.push_back(GetId());
        }
        // Counted before the call, so the load function sees 1 on its first run and 2 on a retry.
        ++loads;
        loadThread = std::this_thread::get_id();
        return load ? load(*this, cancel) : LOADED;
    }

    // Left empty, the load succeeds at once. Set it before the request, because the loading thread
    // reads it without a lock.
    Load load;
    std::atomic<int> loads{0};
    // Not atomic: read it once the load has ended.
    std::thread::id loadThread;
};

// Hears the end of every load it watches.
class EndWaiter : public PoolObject::LoadStatusListener {
public:
    // Failed and cancelled loads count as well, so a test still has to check the status after
    // waiting.
    void AllLoaded() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mEnded;
        mChanged.notify_all();
    }
    // The count only grows, so reaching or passing the wanted number is enough, even if the load
    // ended before this call.
    bool WaitEnded(int count = 1)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kPatience, [&] { return mEnded >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mEnded = 0;
};

// Stands in for the part that can give up memory held by sounding data; it frees nothing, but
// notes each call and its thread.
class CountingReleaser : public SoundingDataReleaser {
public:
    // The fixed answer decides whether the loader tries again: with true a load short of memory
    // runs twice, with false once.
    explicit CountingReleaser(bool releases) : mReleases(releases) {}
    bool ReleaseHeldSoundingData() override
    {
        ++calls;
        thread = std::this_thread::get_id();
        return mReleases;
    }
    std::atomic<int> calls{0};
    std::thread::id thread;

private:
    const bool mReleases;
};

class BackgroundLoaderTest : public testing::Test {
protected:
    // The census is cleared before the loader starts, while no other thread of this fixture can
    // touch it.
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(gCensus.mutex);
            gCensus.live = 0;
            gCensus.loadOrder.clear();
        }
        ASSERT_TRUE(mLoader.Start());
    }
    // Stops the thread while the pool still exists. Members are destroyed in reverse order, so the
    // pool goes before the loader, and a load still running would use its objects.
    void TearDown() override { mLoader.Stop(); }

    // A held object of the pool, not loaded.
    Loadable* Make(std::int64_t id) { return mPool.Find(id, PoolObjectLoader::kNoLoad); }

    // Keeps the loader's thread inside the load of object `id` until
    // `gate` opens.
    Loadable* Occupy(std::int64_t id, Gate& gate)
    {
        Loadable* busy = Make(id);
        // The function holds the gate by reference, so the load must be over before the gate goes
        // out of scope; the tests open it, cancel the load or stop the loader first.
        busy->load = [&gate](Loadable&, std::atomic<bool>* cancel) { return gate.Pass(cancel); };
        mLoader.RequestLoad(busy, PoolObjectLoader::kLoadQueued);
        // Once the load has been entered, its entry has left the queue, so the queue counts a test
        // checks afterwards start from zero.
        EXPECT_TRUE(gate.WaitEntered());
        return busy;
    }

    // Loads a fresh object through the queue and waits for it: every
    // entry queued before it has been taken by then.
    void Drain(std::int64_t id)
    {
        // Needs an id not yet loaded in this test: a loaded object queues nothing, and would prove
        // nothing about the entries before it.
        Loadable* last = Make(id);
        EndWaiter waiter;
        // Watching comes first because the load may end on the loader's thread before the next
        // statement here runs.
        waiter.Watch(last);
        mLoader.RequestLoad(last, PoolObjectLoader::kLoadQueued);
        ASSERT_TRUE(waiter.WaitEnded());
    }

    // Hands out a copy taken under the mutex, so the caller can compare it while the loader's
    // thread goes on.
    std::vector<std::int64_t> GetLoadOrder()
    {
        std::lock_guard<std::mutex> lock(gCensus.mutex);
        return gCensus.loadOrder;
    }

    // The order of these members matters: the loader needs the context, the manager needs the
    // loader and the pool needs the manager, and they are torn down the other way round.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    BackgroundLoader mLoader{mContext};
    DynamicObjectPoolManager mManager{mContext.GetObjectTreeLock(), mLoader};
    DynamicObjectPool<Loadable> mPool{"Loadables", mManager};
};

// The load itself samples its surroundings, since the thread's name, its producer ring and the
// loading-here answer can only be seen from the thread that loads.
TEST_F(BackgroundLoaderTest, LoadsOnItsThreadWithTheContextAndAsAProducer)
{
    Loadable* object = Make(1);
    struct Seen {
        std::string threadName;
        Context* context = nullptr;
        bool producer = false;
        bool loadingHere = false;
    } seen;
    object->load = [&](Loadable& self, std::atomic<bool>*) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen.threadName = name;
        seen.context = Context::sContext;
        seen.producer = Context::sContext != nullptr && Context::sContext->GetSubrateTaskQueue().HasProducerRing();
        seen.loadingHere = mLoader.IsLoadingOnCurrentThread(&self);
        return PoolObject::LOADED;
    };
    EndWaiter waiter;
    waiter.Watch(object);
    mLoader.RequestLoad(object, PoolObjectLoader::kLoadQueued);
    ASSERT_TRUE(waiter.WaitEnded());
    // The fields of seen are plain variables written on the loader's thread; they may be read now
    // because the wait has shown that the load is over.
    EXPECT_EQ(object->GetLoadStatus(), PoolObject::LOADED);
    EXPECT_EQ(seen.threadName, "Background Load");  // the name cut to 15 characters
    EXPECT_EQ(seen.context, &mContext);
    EXPECT_TRUE(seen.producer);
    EXPECT_TRUE(seen.loadingHere);
    EXPECT_FALSE(mLoader.IsLoadingOnCurrentThread(object));
}

// Requests for a queued object add to a count on its single entry, and a plain cancel takes one
// off. Three requests and one cancel leave 2, still one entry and one load; a forced cancel drops
// all three at once.
TEST_F(BackgroundLoaderTest, RepeatedRequestsShareOneEntryThatCancelsCountDown)
{
    const struct {
        const char* name;
        int requests;
        int cancels;
        bool force;
        int count;  // requests left queued
    } cases[] = {
        {"three requests, one cancel", 3, 1, false, 2},
        {"three requests, forced cancel", 3, 1, true, 0},
        {"one request, one cancel", 1, 1, false, 0},
        {"two requests", 2, 0, false, 2},
    };
    // The ids run on through the cases, so that each case works with objects not loaded before:
    // the first takes 1, 2 and 3, the second 4, 5 and 6.
    std::int64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        // With the thread held in another load, the object stays queued while its requests are
        // counted.
        Occupy(id++, gate);
        Loadable* object = Make(id++);
        for (int i = 0; i < c.requests; ++i)
            EXPECT_EQ(mLoader.RequestLoad(object, PoolObjectLoader::kLoadQueued), PoolObject::NOT_LOADED);
        for (int i = 0; i < c.cancels; ++i)
            mLoader.CancelLoad(object, c.force);
        EXPECT_EQ(mLoader.GetQueuedRequestCount(object), c.count);
        EXPECT_EQ(mLoader.GetQueuedCount(), c.count > 0 ? 1u : 0u);
        gate.Open();
        // Without this, zero loads could just mean that the loader had not come to the object yet.
        Drain(id++);
        EXPECT_EQ(object->loads, c.count > 0 ? 1 : 0);  // one entry, one load
        EXPECT_EQ(object->GetLoadStatus(), c.count > 0 ? PoolObject::LOADED : PoolObject::NOT_LOADED);
    }
}

// The queue is filled while object 1 holds the thread, so only the priorities decide what comes
// next.
TEST_F(BackgroundLoaderTest, UrgentRequestMovesAQueuedObjectToTheFront)
{
    Gate gate;
    Occupy(1, gate);
    Loadable* early = Make(2);
    Loadable* late = Make(3);
    mLoader.RequestLoad(early, PoolObjectLoader::kLoadQueued);
    mLoader.RequestLoad(late, PoolObjectLoader::kLoadLater);
    EXPECT_EQ(mLoader.GetQueuedPriority(late), PoolObjectLoader::kLoadLater);
    mLoader.RequestLoad(late, PoolObjectLoader::kLoadUrgent);
    // Three requests were made, but the two for the late object share an entry, whose priority
    // rises with the urgent one.
    EXPECT_EQ(mLoader.GetQueuedCount(), 2u);
    EXPECT_EQ(mLoader.GetQueuedPriority(late), PoolObjectLoader::kLoadUrgent);
    EXPECT_EQ(mLoader.GetQueuedRequestCount(late), 2);
    EXPECT_EQ(mLoader.GetQueuedPriority(early), PoolObjectLoader::kLoadQueued);

    gate.Open();
    Drain(4);
    // 1 was already loading, 3 overtook 2 by its urgent request, and 4 is the object that drained
    // the queue.
    EXPECT_EQ(GetLoadOrder(), (std::vector<std::int64_t>{1, 3, 2, 4}));
}

// The status is set by hand without a load, so a load count of zero afterwards shows that none of
// the four priorities started one.
TEST_F(BackgroundLoaderTest, LoadedObjectAnswersLoadedAndQueuesNothing)
{
    Loadable* object = Make(1);
    object->SetLoadStatus(PoolObject::LOADED);
    for (int priority : {0, 1, 2, 3}) {
        SCOPED_TRACE(priority);
        EXPECT_EQ(mLoader.RequestLoad(object, priority), PoolObject::LOADED);
        EXPECT_EQ(mLoader.GetQueuedCount(), 0u);
    }
    EXPECT_EQ(object->loads, 0);
}

// The cancel is not forced, yet it reaches a load that is already running: the flag passed to the
// load is set, the gate sees it within a poll, and the load returns ABORTED.
TEST_F(BackgroundLoaderTest, CancellingTheRunningLoadStopsItWithStatusCancelled)
{
    Gate gate;
    Loadable* busy = Occupy(1, gate);
    EndWaiter waiter;
    waiter.Watch(busy);
    mLoader.CancelLoad(busy, false);  // the gate is never opened
    ASSERT_TRUE(waiter.WaitEnded());
    EXPECT_EQ(busy->GetLoadStatus(), PoolObject::ABORTED);
    Drain(2);  // the loader has finished with it and telling its listeners

    // A cancelled object loads again when asked again; the thread goes on.
    busy->load = nullptr;
    // A new waiter, because the first has already counted one end and would return at once.
    EndWaiter again;
    again.Watch(busy);
    mLoader.RequestLoad(busy, PoolObjectLoader::kLoadQueued);
    ASSERT_TRUE(again.WaitEnded());
    EXPECT_EQ(busy->GetLoadStatus(), PoolObject::LOADED);
    // The cancelled run and the repeated one.
    EXPECT_EQ(busy->loads, 2);
}

// A load already running on the loader's thread is not started a second time by an immediate
// request; the caller waits for a limited time and then gets the status as it stands.
TEST_F(BackgroundLoaderTest, ImmediateRequestWaitsBoundedForALoadRunningElsewhere)
{
    Gate gate;
    Loadable* busy = Occupy(1, gate);
    // The loader's thread keeps loading it: the answer after the bounded
    // wait is what the caller then sees.
    EXPECT_EQ(mLoader.RequestLoad(busy, PoolObjectLoader::kLoadNow), PoolObject::LOADING);
    EXPECT_EQ(busy->loads, 1);
    EndWaiter waiter;
    // Watched while the gate is still shut, so the end cannot slip past.
    waiter.Watch(busy);
    gate.Open();
    ASSERT_TRUE(waiter.WaitEnded());
    EXPECT_EQ(mLoader.RequestLoad(busy, PoolObjectLoader::kLoadNow), PoolObject::LOADED);
    EXPECT_EQ(busy->loads, 1);
}

// No waiter is needed: the load runs inside RequestLoad, so its result and the recorded thread are
// there when the call returns.
TEST_F(BackgroundLoaderTest, ImmediateRequestLoadsOnTheCallingThread)
{
    Loadable* object = Make(1);
    bool loadingHere = false;
    object->load = [&](Loadable& self, std::atomic<bool>*) {
        loadingHere = mLoader.IsLoadingOnCurrentThread(&self);
        return PoolObject::LOADED;
    };
    EXPECT_EQ(mLoader.RequestLoad(object, PoolObjectLoader::kLoadNow), PoolObject::LOADED);
    EXPECT_EQ(object->loadThread, std::this_thread::get_id());
    EXPECT_TRUE(loadingHere);
    EXPECT_FALSE(mLoader.IsLoadingOnCurrentThread(object));
}

// Covers both ways of being stopped, never started and started then stopped. Immediate requests
// are refused too, although they would not need the loader's thread.
TEST_F(BackgroundLoaderTest, RequestsWhileStoppedDoNothing)
{
    // The second loader gets a manager and pool of its own, because a manager is tied to one
    // loader.
    BackgroundLoader neverStarted(mContext);
    DynamicObjectPoolManager manager(mContext.GetObjectTreeLock(), neverStarted);
    DynamicObjectPool<Loadable> pool("Idle", manager);
    Loadable* idle = pool.Find(1, PoolObjectLoader::kNoLoad);

    mLoader.Stop();
    Loadable* object = Make(1);
    for (int priority : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(priority);
        EXPECT_EQ(mLoader.RequestLoad(object, priority), PoolObject::NOT_LOADED);
        EXPECT_EQ(neverStarted.RequestLoad(idle, priority), PoolObject::NOT_LOADED);
    }
    EXPECT_EQ(mLoader.GetQueuedCount(), 0u);
    EXPECT_EQ(neverStarted.GetQueuedCount(), 0u);
    EXPECT_EQ(object->loads, 0);
    EXPECT_EQ(idle->loads, 0);

    // Started again, it takes requests again.
    ASSERT_TRUE(mLoader.Start());
    EXPECT_EQ(mLoader.RequestLoad(object, PoolObjectLoader::kLoadNow), PoolObject::LOADED);
}

// The values one below the lowest and one above the highest accepted priority are reported on
// stderr and answered with NOT_LOADED, without touching the queue.
TEST_F(BackgroundLoaderTest, PriorityOutOfRangeIsRefused)
{
    Loadable* object = Make(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mLoader.RequestLoad(object, -1), PoolObject::NOT_LOADED);
    EXPECT_EQ(mLoader.RequestLoad(object, 5), PoolObject::NOT_LOADED);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: "), std::string::npos);
    EXPECT_EQ(mLoader.GetQueuedCount(), 0u);
    EXPECT_EQ(object->loads, 0);
}

// The first load runs out of memory; a retry succeeds.
int OutOfMemoryOnce(Loadable& self, std::atomic<bool>*)
{
    // The counter has been raised before this runs: the first attempt sees 1 and fails, the second
    // sees 2 and succeeds.
    return self.loads == 1 ? PoolObject::FAILED_NO_MEMORY : PoolObject::LOADED;
}

// Only priorities 2 and 3 ask the releaser, and only its true answer earns a second attempt. So a
// release gives 2 loads and 1 call, a releaser with nothing to give 1 load and 1 call, and
// priorities 0 and 1 give 1 load and no call.
TEST_F(BackgroundLoaderTest, UrgentLoadOutOfMemoryRetriesOnceAfterReleasingSoundingData)
{
    enum Releaser { kNone, kReleases, kReleasesNothing };
    const struct {
        const char* name;
        int priority;
        Releaser releaser;
        bool throws;  // the first load throws std::bad_alloc instead
        int status;
        int loads;
        int releases;
    } cases[] = {
        {"urgent, released", 2, kReleases, false, PoolObject::LOADED, 2, 1},
        {"now, released", 3, kReleases, false, PoolObject::LOADED, 2, 1},
        {"now, heap exhausted, released", 3, kReleases, true, PoolObject::LOADED, 2, 1},
        {"urgent, nothing to release", 2, kReleasesNothing, false, PoolObject::FAILED_NO_MEMORY, 1, 1},
        {"now, no releaser", 3, kNone, false, PoolObject::FAILED_NO_MEMORY, 1, 0},
        {"queued: no retry", 0, kReleases, false, PoolObject::FAILED_NO_MEMORY, 1, 0},
        {"later: no retry", 1, kReleases, false, PoolObject::FAILED_NO_MEMORY, 1, 0},
    };
    std::int64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own context because the releaser becomes one of its components, and
        // one case needs a context without any.
        Context context;
        Context::ScopedInstall install(&context);
        CountingReleaser* releaser = nullptr;
        if (c.releaser != kNone)
            releaser = &context.GetComponents().Adopt<SoundingDataReleaser>(
                std::make_unique<CountingReleaser>(c.releaser == kReleases));
        BackgroundLoader loader(context);
        ASSERT_TRUE(loader.Start());
        DynamicObjectPoolManager manager(context.GetObjectTreeLock(), loader);
        DynamicObjectPool<Loadable> pool("Heavy", manager);
        Loadable* object = pool.Find(id++, PoolObjectLoader::kNoLoad);
        if (c.throws)
            object->load = [](Loadable& self, std::atomic<bool>* cancel) {
                // Throws on the first attempt only; on the second the counter is 2, so the call
                // below returns LOADED.
                if (self.loads == 1)
                    throw std::bad_alloc();
                return OutOfMemoryOnce(self, cancel);
            };
        else
            object->load = OutOfMemoryOnce;

        testing::internal::CaptureStderr();
        EndWaiter waiter;
        waiter.Watch(object);
        loader.RequestLoad(object, c.priority);
        // Waiting for one end is enough even with a retry: both attempts belong to one load, and
        // the status checked below is that of the last attempt.
        ASSERT_TRUE(waiter.WaitEnded());
        // Fetched only to end the capture, since googletest allows one stderr capture at a time
        // and the next case starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(object->GetLoadStatus(), c.status);
        EXPECT_EQ(object->loads, c.loads);
        EXPECT_EQ(releaser != nullptr ? releaser->calls.load() : 0, c.releases);
        // Ends the thread before the pool, declared after the loader and so destroyed first, goes
        // away.
        loader.Stop();
    }
}

// Runs the sub-rate side as the audio loop would: the fifo is not bypassed
// and this thread runs the per-block work.
class SubrateSide {
public:
    // The registry and the fifo are switched over before the thread starts, so its first pass
    // already finds them in the running state.
    explicit SubrateSide(Context& context) : mContext(context)
    {
        mContext.GetAudioThreadRegistry().SetRunning(true);
        mContext.GetSubrateTransactionFifo().SetBypassed(false);
        mThread = std::thread([this] {
            while (!mStop) {
                // Recorded ahead of the transactions, so that this thread is known as the block
                // runner by the time one of them executes.
                mContext.GetAudioThreadRegistry().RecordBlockRunner();
                mContext.GetSubrateTransactionFifo().RunQueuedTransactions();
                std::this_thread::yield();
            }
        });
    }
    // Joins before switching back, so that the fifo is not bypassed while the thread may still be
    // running its transactions.
    ~SubrateSide()
    {
        mStop = true;
        mThread.join();
        mContext.GetSubrateTransactionFifo().SetBypassed(true);
        mContext.GetAudioThreadRegistry().SetRunning(false);
    }
    std::thread::id GetId() const { return mThread.get_id(); }

private:
    Context& mContext;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// Wherever the load runs out of memory, the release has to happen on the thread that runs the
// sub-rate work. The three cases start from the loader's thread, the test's own thread and the
// sub-rate thread.
TEST_F(BackgroundLoaderTest, SoundingDataIsReleasedOnTheSubrateSide)
{
    // Adopted before the sub-rate thread starts, and owned by the context, so it is there for as
    // long as that thread can call it.
    auto& releaser = mContext.GetComponents().Adopt<SoundingDataReleaser>(std::make_unique<CountingReleaser>(true));
    SubrateSide subrate(mContext);
    enum From { kLoaderThread, kControlThread, kSubrateThread };
    const struct {
        const char* name;
        int priority;
        From from;
    } cases[] = {
        {"urgent, on the loader's thread", 2, kLoaderThread},
        {"now, on a control thread", 3, kControlThread},
        {"now, on the sub-rate thread itself", 3, kSubrateThread},
    };
    std::int64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the id left by the case before cannot pass for this one's. The releaser
        // is shared by the cases, so its calls are compared with the count before.
        releaser.thread = std::thread::id();
        const int callsBefore = releaser.calls;
        Loadable* object = Make(id++);
        object->load = OutOfMemoryOnce;
        EndWaiter waiter;
        waiter.Watch(object);
        if (c.from == kSubrateThread) {
            // Puts the request itself on the sub-rate thread. Queueing the release and waiting for
            // it there would never end, since that thread runs the queue, so it has to be executed
            // in place.
            mContext.GetSubrateTransactionFifo().ExecuteAndWait(
                [&] { mLoader.RequestLoad(object, c.priority); });
        } else {
            mLoader.RequestLoad(object, c.priority);
        }
        ASSERT_TRUE(waiter.WaitEnded());
        EXPECT_EQ(object->GetLoadStatus(), PoolObject::LOADED);
        EXPECT_EQ(releaser.calls, callsBefore + 1);
        EXPECT_EQ(releaser.thread, subrate.GetId());
    }
}

// Whatever a load throws is turned into a failed status on the loader's thread: bad_alloc counts
// as lack of memory, anything else as a plain failure. LOADING is no valid result of a load and
// becomes FAILED as well.
TEST_F(BackgroundLoaderTest, ThrowingLoadEndsInAFailureAndTheThreadGoesOn)
{
    const struct {
        const char* name;
        // The throwing lambdas spell out int as their return type; with only a throw in the body
        // it would be deduced as void, which does not fit this type.
        Loadable::Load load;
        int status;
    } cases[] = {
        {"bad_alloc", [](Loadable&, std::atomic<bool>*) -> int { throw std::bad_alloc(); }, PoolObject::FAILED_NO_MEMORY},
        {"runtime_error", [](Loadable&, std::atomic<bool>*) -> int { throw std::runtime_error("disk gone"); },
         PoolObject::FAILED},
        {"not an exception", [](Loadable&, std::atomic<bool>*) -> int { throw 42; }, PoolObject::FAILED},
        {"status out of range", [](Loadable&, std::atomic<bool>*) { return PoolObject::LOADING; }, PoolObject::FAILED},
    };
    std::int64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loadable* object = Make(id++);
        object->load = c.load;
        EndWaiter waiter;
        waiter.Watch(object);
        testing::internal::CaptureStderr();
        mLoader.RequestLoad(object, PoolObjectLoader::kLoadQueued);
        ASSERT_TRUE(waiter.WaitEnded());
        // Read after the wait, which relies on the error being written before the listeners hear
        // of the end.
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(object->GetLoadStatus(), c.status);
        EXPECT_NE(errors.find("ERROR: Background Loader:"), std::string::npos) << errors;
        EXPECT_NE(errors.find("\"Loadables\""), std::string::npos) << errors;
        EXPECT_NE(errors.find("Loadable"), std::string::npos) << errors;
        EXPECT_TRUE(mLoader.IsRunning());
        // A fresh object loaded through the queue shows that the thread really takes entries,
        // beyond claiming to run.
        Drain(id++);
    }
}

// Object 1 keeps the thread busy, so both discards meet entries that are still queued.
TEST_F(BackgroundLoaderTest, DiscardedQueuedObjectIsDeletedOnceNobodyHoldsIt)
{
    Gate gate;
    Occupy(1, gate);
    // Taken with object 1 alive, so the count is 1: it goes to 2 with each new object and back to
    // 1 when that is deleted.
    const int liveBefore = gCensus.GetLive();

    // Cached (no holder) and queued: the discard deletes it at once.
    Loadable* cached = Make(2);
    mLoader.RequestLoad(cached, PoolObjectLoader::kLoadQueued);
    cached->Release();
    // Object 1 is still held, so the one just released is the only candidate.
    ASSERT_EQ(mManager.GetOldestUnused(), cached);
    ASSERT_TRUE(mManager.FreeOldestUnused());
    EXPECT_EQ(gCensus.GetLive(), liveBefore);
    EXPECT_EQ(mLoader.GetQueuedCount(), 0u);

    // Held and queued three times: it leaves the queue, its last holder
    // deletes it.
    Loadable* held = Make(3);
    for (int i = 0; i < 3; ++i)
        mLoader.RequestLoad(held, PoolObjectLoader::kLoadQueued);
    held->Discard();
    EXPECT_EQ(mLoader.GetQueuedCount(), 0u);
    EXPECT_EQ(gCensus.GetLive(), liveBefore + 1);
    EXPECT_TRUE(held->IsDying());
    held->Release();
    EXPECT_EQ(gCensus.GetLive(), liveBefore);

    gate.Open();
    Drain(4);
    // Neither 2 nor 3 appears: a discarded object is never loaded.
    EXPECT_EQ(GetLoadOrder(), (std::vector<std::int64_t>{1, 4}));
}

TEST_F(BackgroundLoaderTest, ObjectDiscardedWhileLoadingIsDeletedAfterTheLoadUnlessHeld)
{
    // Unheld: the end of the cancelled load deletes it.
    {
        Gate gate;
        Loadable* cached = Occupy(1, gate);
        cached->Release();
        const int liveBefore = gCensus.GetLive();
        ASSERT_TRUE(mManager.FreeOldestUnused());  // discards it: its load is cancelled
        // The deletion happens on the loader's thread once the load has returned, so the count is
        // waited for and not read at once. The pointer must not be used after the discard.
        EXPECT_TRUE(gCensus.WaitForLive(liveBefore - 1));
    }
    // Held: the load ends cancelled and the object stays with its holder
    // until the last Release.
    {
        Gate gate;
        Loadable* held = Occupy(2, gate);
        EndWaiter waiter;
        waiter.Watch(held);
        // Held is included here, so the count is 1. The drained object makes it 2, and releasing
        // held brings it back to 1.
        const int liveBefore = gCensus.GetLive();
        held->Discard();
        ASSERT_TRUE(waiter.WaitEnded());
        Drain(3);  // the loader has finished with it
        EXPECT_EQ(gCensus.GetLive(), liveBefore + 1);  // the drained object
        EXPECT_EQ(held->GetLoadStatus(), PoolObject::ABORTED);
        held->Release();
        EXPECT_EQ(gCensus.GetLive(), liveBefore);
    }
}

// Stop returns only after the running load has ended, so everything can be checked without a
// waiter. TearDown stops the loader again afterwards, so a repeated Stop has to be harmless.
TEST_F(BackgroundLoaderTest, StopCancelsTheRunningLoadAndEmptiesTheQueue)
{
    Gate gate;
    Loadable* busy = Occupy(1, gate);
    Loadable* waiting = Make(2);
    mLoader.RequestLoad(waiting, PoolObjectLoader::kLoadQueued);
    mLoader.Stop();  // the gate is never opened
    EXPECT_FALSE(mLoader.IsRunning());
    EXPECT_EQ(busy->GetLoadStatus(), PoolObject::ABORTED);
    EXPECT_EQ(mLoader.GetQueuedCount(), 0u);
    EXPECT_EQ(waiting->loads, 0);
}

} // namespace
} // namespace Quorvane
