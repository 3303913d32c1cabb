#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Quorvane {

// The instrument track's loaded-data event: an automatically resetting
// event, created not signalled. The track's load-status listener sets it on
// every end of the loads it watches (completed, failed or aborted) and the
// track's destructor sets it, so a program-change loader waiting for sample
// data always wakes. Shared, so that a loader still waiting when the track
// goes keeps it alive.
//
// Threads: any; Set never blocks for longer than the mutex is held.
class ProgramChangeLoadedDataEvent {
public:
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mSignalled = true;
        }
        mCondition.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSignalled = false;
    }
    // Waits until the event is set or `timeout` has passed; a set event is
    // reset by the wait that sees it. True when it was set.
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mCondition.wait_for(lock, timeout, [this] { return mSignalled; }))
            return false;
        mSignalled = false;
        return true;
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSignalled;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;
};

} // namespace Quorvane
