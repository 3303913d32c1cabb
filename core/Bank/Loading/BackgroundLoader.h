#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Engine/Context/ThreadWithContext.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

class Context;
class PoolObject;

// The engine context's thread "Background Loader", which loads pool objects
// whose data lives on disk: each object's own DoBackgroundLoad runs here and
// the loader sets its load status (PoolObject::LoadStatus).
//
// Requests (RequestLoad) and cancellations (CancelLoad) come from any
// control thread: the sub-rate task side, the edit side, the RPC workers and
// the start-up preload. The queue holds at most one entry per object, with
// the number of requests still outstanding; the priorities are those of
// PoolObjectLoader. A load runs without any lock of the loader held, so
// CancelLoad can stop it while it reads (objects poll the cancel flag
// between chunks); a cancelled load ends in status 5.
//
// Out of memory. When an urgent load (kLoadUrgent, kLoadNow) ends in status
// 3, the SoundingDataReleaser component of the loader's context is asked,
// inside a sub-rate transaction, to let go of held sounding data; when it
// released anything the load runs once more after 60 ms.
//
// Dying objects (discarded by their pool) are deleted here, under the object
// tree's write lock, once no load of them runs and nobody holds them; a held
// one is handed back by its last Release (see PoolObjectLoader).
//
// Lock order: the object-tree lock before the loader's mutex, never the
// other way; listeners of an ending load are told with neither held.
//
// A load that throws never ends the thread: std::bad_alloc ends the load in
// status 3, anything else in status 4, each with an "ERROR: " line.
class BackgroundLoader : public ThreadWithContext, public PoolObjectLoader {
public:
    using LoadPriority = std::int32_t;

    static constexpr const char* kThreadName = "Background Loader";
    static constexpr int kThreadPriority = 5;
    static constexpr int kStopTimeoutMs = 5000;
    // The wait of a kLoadNow request for a load running elsewhere: polls
    // every kBusyPollMs, at most kBusyPollCount times.
    static constexpr int kBusyPollMs = 20;
    static constexpr int kBusyPollCount = 40;
    // The pause between releasing sounding data and the retry.
    static constexpr int kRetryDelayMs = 60;

    // The thread runs with `context` installed; its object-tree lock guards
    // deletions, its sub-rate fifo carries the memory release. Not started.
    explicit BackgroundLoader(Context& context);
    // Stops the thread as Stop does (waiting without limit beyond that).
    ~BackgroundLoader() override;

    // Starts the thread (priority 5, normal policy, any core). False when it
    // could not be started.
    bool Start();
    // Cancels the running load, stops the thread and empties the queue.
    // Waits up to 5000 ms; a thread that takes longer is reported with an
    // "ERROR: " line and left to end on its own (the queue is emptied all
    // the same). Requests are ignored from now until the next Start.
    void Stop();

    // PoolObjectLoader. A request while the thread is not running (or is
    // stopping) queues nothing and returns the object's status.
    int RequestLoad(PoolObject* object, int priority) override;
    void CancelLoad(PoolObject* object, bool force) override;
    bool IsLoadingOnCurrentThread(const PoolObject* object) const override;
    // Waits until no load of `object` runs on any thread and the loader is
    // done with it, so that its owner may delete it (objects outside a pool,
    // such as start caches, call it from their destructors). Returns at once
    // on the thread that loads it. The caller must not hold the object-tree
    // lock: ending a load takes it.
    void WaitUntilLoadEnded(const PoolObject* object);
    // Whether a load of `object` runs on some thread.
    bool IsLoading(const PoolObject* object) const;

    // Entries queued (a snapshot).
    std::size_t GetQueuedCount() const;
    // Requests outstanding for `object`; 0 when it is not queued.
    int GetQueuedRequestCount(const PoolObject* object) const;
    // Priority of `object`'s entry; -1 when it is not queued.
    int GetQueuedPriority(const PoolObject* object) const;

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    struct Entry {
        PoolObject* object;
        LoadPriority priority;
        std::int32_t count;
    };

    // Caller holds mMutex.
    std::deque<Entry>::iterator FindEntry(const PoolObject* object);
    std::deque<Entry>::const_iterator FindEntry(const PoolObject* object) const;
    bool IsLoadRunning(const PoolObject* object) const;
    // Sets the wake event; the caller holds mMutex.
    void WakeLocked();
    // Not running or stopping: requests are ignored.
    bool IsIgnoringRequests() const;

    void ProcessFrontEntry();
    // Runs the load (with the out-of-memory retry) and ends it; returns the
    // final status (5 for a cancelled load). `object` has status 1 and is
    // listed in mRunning; afterwards it is not, and it may be deleted.
    int LoadAndFinish(PoolObject* object, LoadPriority priority, std::atomic<bool>* cancel, bool isCurrent);
    // DoBackgroundLoad with every exception turned into a status.
    int LoadCatching(PoolObject* object, std::atomic<bool>* cancel);
    // The memory-release step; true when anything was released.
    bool ReleaseHeldSoundingData();

    Context& mContext;

    mutable std::mutex mMutex;
    std::condition_variable mWakeCondition;
    std::condition_variable mLoadEndedCondition;  // mRunning lost an entry
    bool mWakePending = false;              // guarded by mMutex: an auto-reset event
    std::deque<Entry> mQueue;               // guarded by mMutex
    PoolObject* mCurrent = nullptr;         // guarded by mMutex
    std::atomic<bool> mCancelCurrent = false;   // set under mMutex; polled by the running load
    std::vector<const PoolObject*> mRunning;  // every load running, any thread; guarded by mMutex
};

} // namespace Quorvane
