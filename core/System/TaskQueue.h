#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Quorvane {

// Closures posted from any thread and run, one after the other in the order
// they were posted, on the queue's owner thread. The owner serves the queue
// with RunPending / WaitAndRunPending (TaskQueueThread does this) and says
// whether it is running with SetOwnerRunning.
class TaskQueue {
public:
    TaskQueue() = default;
    ~TaskQueue() = default;

    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Queues `closure` for the owner thread and wakes it. When the owner is
    // not running and `runNowIfOwnerStopped` is set, the closure runs at once
    // on the calling thread instead; otherwise it waits in the queue until the
    // owner serves it. An empty closure is ignored.
    void Post(std::function<void()> closure, bool runNowIfOwnerStopped = false);

    // Owner side: runs every closure queued so far, in order. Closures posted
    // while these run wait for the next call. Returns the number run.
    int RunPending();

    // Owner side: waits up to `timeoutMs` (negative: without limit) for work
    // or Wake, then runs what is queued. Returns the number run.
    int WaitAndRunPending(int timeoutMs);

    // Ends a wait of WaitAndRunPending (for stopping the owner).
    void Wake();

    // Whether the owner thread serves the queue (see Post).
    void SetOwnerRunning(bool running);
    bool IsOwnerRunning() const;

    // Number of closures waiting.
    std::size_t GetPendingCount() const;

    // Drops every waiting closure without running it.
    void Clear();

private:
    mutable std::mutex mMutex;
    std::condition_variable mWorkArrived;
    std::deque<std::function<void()>> mClosures;
    bool mOwnerRunning = false;
    bool mWakeRequested = false;
};

} // namespace Quorvane
