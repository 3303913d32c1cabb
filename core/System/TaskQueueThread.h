#pragma once

#include "System/TaskQueue.h"
#include "System/Thread.h"

#include <utility>

namespace Quorvane {

// A thread that serves a TaskQueue: posted closures run on it in order.
// `ThreadBase` is Thread or a subclass of it (one that installs thread-locals
// in OnThreadStart, for instance); the constructor's arguments go to it.
//
// The queue counts its owner as running from the start of Run to its end, so
// posts with "run now if the owner is stopped" run on the caller before Start
// and after Stop. Before the thread ends it runs what was queued until then;
// closures posted later without that flag wait for the next Start.
template <class ThreadBase = Thread>
class TaskQueueThread : public ThreadBase {
public:
    template <class... Arguments>
    explicit TaskQueueThread(Arguments&&... arguments)
        : ThreadBase(std::forward<Arguments>(arguments)...)
    {
    }

    ~TaskQueueThread() override { this->Stop(Thread::kDefaultStopTimeoutMs); }

    TaskQueue& GetQueue() { return mQueue; }

    void Post(std::function<void()> closure, bool runNowIfOwnerStopped = false)
    {
        mQueue.Post(std::move(closure), runNowIfOwnerStopped);
    }

protected:
    void Run() override
    {
        mQueue.SetOwnerRunning(true);
        while (!this->ShouldStop())
            mQueue.WaitAndRunPending(kIdleWaitMs);
        mQueue.SetOwnerRunning(false);
        mQueue.RunPending();
    }

    void OnStopRequested() override
    {
        ThreadBase::OnStopRequested();
        mQueue.Wake();
    }

private:
    static constexpr int kIdleWaitMs = 100;
    TaskQueue mQueue;
};

} // namespace Quorvane
