/*
 * Collects closures under a mutex and runs them on whichever thread calls RunPending. Post appends
 * and wakes the waiter; WaitAndRunPending sleeps on the condition variable until a closure or a
 * Wake arrives, then hands over to RunPending. Queued closures run with the mutex released, so
 * they may post to the same queue.
 */
#include "System/TaskQueue.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace Quorvane {

void TaskQueue::Post(std::function<void()> closure, bool runNowIfOwnerStopped)
{
    if (!closure)
        return;
    {
        std::lock_guard lock(mMutex);
        if (mOwnerRunning || !runNowIfOwnerStopped) {
            mClosures.push_back(std::move(closure));
            mWorkArrived.notify_one();
            return;
        }
    }
    closure();
}

int TaskQueue::RunPending()
{
    // Swapping the whole deque out keeps the lock short and bounds the call: a closure that posts
    // itself again cannot keep this loop going forever.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mMutex);
        batch.swap(mClosures);
        mWakeRequested = false;
    }
    int count = 0;
    for (auto& closure : batch) {
        try {
            closure();
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "ERROR: posted task raised an exception: %s\n", exception.what());
        } catch (...) {
            std::fprintf(stderr, "ERROR: posted task raised an unknown exception\n");
        }
        ++count;
    }
    return count;
}

int TaskQueue::WaitAndRunPending(int timeoutMs)
{
    {
        std::unique_lock lock(mMutex);
        const auto ready = [this] { return !mClosures.empty() || mWakeRequested; };
        if (timeoutMs < 0)
            mWorkArrived.wait(lock, ready);
        else
            mWorkArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    return RunPending();
}

void TaskQueue::Wake()
{
    std::lock_guard lock(mMutex);
    // The flag remembers a Wake that comes before the owner starts to wait.
    mWakeRequested = true;
    mWorkArrived.notify_all();
}

void TaskQueue::SetOwnerRunning(bool running)
{
    std::lock_guard lock(mMutex);
    mOwnerRunning = running;
}

bool TaskQueue::IsOwnerRunning() const
{
    std::lock_guard lock(mMutex);
    return mOwnerRunning;
}

std::size_t TaskQueue::GetPendingCount() const
{
    std::lock_guard lock(mMutex);
    return mClosures.size();
}

void TaskQueue::Clear()
{
    // Declared before the lock, so it is destroyed after the unlock: destructors of captured
    // objects may use the queue without deadlock.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mMutex);
    dropped.swap(mClosures);
}

} // namespace Quorvane
