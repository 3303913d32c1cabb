#include "UI/Panel/PanelThread.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "Engine/Context/Context.h"

namespace Quorvane {

PanelThread::Signal::Signal(PanelThread& thread, std::function<void()> work) : mThread(thread), mWork(std::move(work))
{
    std::lock_guard lock(mThread.mSignalsMutex);
    mThread.mSignals.push_back(this);
}

PanelThread::Signal::~Signal()
{
    ObjectTreeLock::WriteGuard tree(mThread.mEngineContext.GetObjectTreeLock());
    std::lock_guard lock(mThread.mSignalsMutex);
    // Searched from the end: a signal is most often one of the latest (a
    // binding of the section that was bound last), and there are hundreds.
    auto& signals = mThread.mSignals;
    const auto found = std::find(signals.rbegin(), signals.rend(), this);
    if (found != signals.rend())
        signals.erase(std::next(found).base());
}

void PanelThread::Signal::Raise()
{
    mPending.store(true, std::memory_order_release);
    mThread.mAnyRaised.store(true, std::memory_order_release);
    mThread.Wake();
}

PanelThread::PanelThread(Context& context) : ThreadWithContext(kName, &context), mEngineContext(context) {}

PanelThread::~PanelThread()
{
    StopThread();
}

void PanelThread::AddSource(Source* source)
{
    if (source != nullptr && std::find(mSources.begin(), mSources.end(), source) == mSources.end())
        mSources.push_back(source);
}

void PanelThread::RemoveSource(Source* source)
{
    mSources.erase(std::remove(mSources.begin(), mSources.end(), source), mSources.end());
}

bool PanelThread::Post(std::function<void()> work)
{
    if (!work || IsStopAsked())
        return false;
    {
        std::lock_guard lock(mPostedMutex);
        mPosted.push_back(std::move(work));
    }
    Wake();
    return true;
}

void PanelThread::Wake()
{
    // An audio thread may not make the system call a wake-up can take; the
    // thread's polling sees its raise instead.
    if (mEngineContext.IsOnAudioThread())
        return;
    {
        std::lock_guard lock(mWakeMutex);
        mWoken = true;
    }
    mWakeCondition.notify_one();
}

void PanelThread::ServiceOnce()
{
    for (Source* source : mSources)
        source->Service();
    RunSignals();
    RunPosted();
}

void PanelThread::RunSignals()
{
    if (!mAnyRaised.exchange(false, std::memory_order_acq_rel))
        return;
    ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
    std::vector<Signal*> raised;
    {
        std::lock_guard lock(mSignalsMutex);
        for (Signal* signal : mSignals) {
            if (signal->IsPending())
                raised.push_back(signal);
        }
    }
    for (Signal* signal : raised) {
        // Work that ran before may have destroyed a later signal (under the
        // tree lock, which this thread holds, so only this thread can have).
        {
            std::lock_guard lock(mSignalsMutex);
            if (std::find(mSignals.begin(), mSignals.end(), signal) == mSignals.end())
                continue;
        }
        if (!signal->mPending.exchange(false, std::memory_order_acq_rel))
            continue;
        if (IsStopAsked()) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (signal->mWork)
            signal->mWork();
    }
}

void PanelThread::RunPosted()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mPostedMutex);
            if (mPosted.empty())
                return;
            work = std::move(mPosted.front());
            mPosted.pop_front();
        }
        ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
        if (IsStopAsked()) {
            mDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        work();
    }
}

bool PanelThread::StartThread()
{
    mStopAsked.store(false, std::memory_order_release);
    return Start(5, kPolicyOther, -1);
}

bool PanelThread::StopThread()
{
    mStopAsked.store(true, std::memory_order_release);
    if (!IsRunning())
        return true;
    if (IsCurrentThread() || mEngineContext.GetObjectTreeLock().IsLockedByCurrentThread()) {
        SignalStop();
        return false;
    }
    return Stop(kDefaultStopTimeoutMs);
}

void PanelThread::OnThreadStart()
{
    ThreadWithContext::OnThreadStart();
    mEngineContext.GetSubrateTaskQueue().RegisterProducerThread();
}

void PanelThread::Run()
{
    while (!ShouldStop()) {
        ServiceOnce();
        std::unique_lock lock(mWakeMutex);
        mWakeCondition.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                                [this] { return mWoken || ShouldStop(); });
        mWoken = false;
    }
}

void PanelThread::OnThreadExit()
{
    mEngineContext.GetSubrateTaskQueue().UnregisterProducerThread();
    ThreadWithContext::OnThreadExit();
}

void PanelThread::OnStopRequested()
{
    mStopAsked.store(true, std::memory_order_release);
    {
        std::lock_guard lock(mWakeMutex);
        mWoken = true;
    }
    mWakeCondition.notify_one();
}

} // namespace Quorvane
