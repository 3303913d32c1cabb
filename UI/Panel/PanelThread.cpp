/*
 * Runs work handed over by other threads one piece at a time, on a polling thread or on the caller
 * of ServiceOnce. Raise marks a signal and then a thread-wide flag; RunSignals clears the flag,
 * takes the matching side of the tree lock and has RunRaised collect and run the marked signals.
 * Posted tasks wait in a queue, and each runs under a write lock of its own. Neither mSignalsMutex
 * nor mPostedMutex is held while work runs, so work may post tasks and make signals itself.
 * mStopAsked is checked again before each signal's work and each task.
 */
#include "UI/Panel/PanelThread.h"

#include <algorithm>
#include <chrono>

#include "Engine/Context/Context.h"

namespace Quorvane {

PanelThread::Signal::Signal(PanelThread& thread, std::function<void()> work, TreeHold hold)
    : mThread(thread), mWork(std::move(work)), mHold(hold)
{
    std::lock_guard lock(mThread.mSignalsMutex);
    mPrevious = mThread.mLastSignal;
    if (mPrevious != nullptr)
        mPrevious->mNext = this;
    else
        mThread.mFirstSignal = this;
    mThread.mLastSignal = this;
}

PanelThread::Signal::~Signal()
{
    // The tree lock comes before mSignalsMutex, the order RunSignals and RunRaised use too; the
    // reverse order could deadlock with them.
    ObjectTreeLock::WriteGuard tree(mThread.mEngineContext.GetObjectTreeLock());
    {
        std::lock_guard lock(mThread.mSignalsMutex);
        if (mPrevious != nullptr)
            mPrevious->mNext = mNext;
        else
            mThread.mFirstSignal = mNext;
        if (mNext != nullptr)
            mNext->mPrevious = mPrevious;
        else
            mThread.mLastSignal = mPrevious;
    }
    // Work that ran before in a run of the raised signals may destroy one
    // still waiting its turn (under the tree lock, which the run holds, so
    // only its own thread can): that one is not run.
    for (SignalRun* run = mThread.mSignalRun; run != nullptr; run = run->outer)
        std::replace(run->raised.begin(), run->raised.end(), this, static_cast<Signal*>(nullptr));
}

void PanelThread::Signal::Raise()
{
    // The signal's own mark goes before the thread-wide flag: a turn that clears the flag then
    // surely finds the mark. The other way round it could clear the flag, find nothing, and leave
    // the signal waiting for another raise.
    mPending.store(true, std::memory_order_release);
    (mHold == TreeHold::kRead ? mThread.mAnyReadRaised : mThread.mAnyRaised).store(true, std::memory_order_release);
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
    // An empty function would throw when called. A stop can still come after this check, so
    // RunPosted checks again.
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
        // Set under the mutex the wait uses, so a wake between the thread's check and its sleep is
        // not lost.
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
    // The read signals first: a write signal they raise runs in this turn.
    if (mAnyReadRaised.exchange(false, std::memory_order_acq_rel)) {
        ObjectTreeLock::ReadGuard tree(mEngineContext.GetObjectTreeLock());
        RunRaised(TreeHold::kRead);
    }
    // Cleared before the signals are collected, so a raise that comes later sets it again for the
    // next turn.
    if (mAnyRaised.exchange(false, std::memory_order_acq_rel)) {
        ObjectTreeLock::WriteGuard tree(mEngineContext.GetObjectTreeLock());
        RunRaised(TreeHold::kWrite);
    }
}

void PanelThread::RunRaised(TreeHold hold)
{
    SignalRun run;
    {
        // Collected first and run after the mutex is released, since a signal made or destroyed by
        // the work locks this same mutex.
        std::lock_guard lock(mSignalsMutex);
        for (Signal* signal = mFirstSignal; signal != nullptr; signal = signal->mNext) {
            if (signal->mHold == hold && signal->IsPending())
                run.raised.push_back(signal);
        }
    }
    // Makes the run visible to ~Signal, which empties entries in nested runs too; EndRun unlinks
    // it even when work throws.
    run.outer = mSignalRun;
    mSignalRun = &run;
    struct EndRun {
        PanelThread& thread;
        SignalRun& run;
        ~EndRun() { thread.mSignalRun = run.outer; }
    } end{*this, run};
    for (std::size_t i = 0; i < run.raised.size(); ++i) {
        // Null once destroyed by work that ran before (see ~Signal).
        Signal* signal = run.raised[i];
        if (signal == nullptr)
            continue;
        // Cleared before the work, so a raise during the work asks for another run. Already false
        // when a nested run has served this signal.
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
    // Goes on until the queue is empty, so a task posted by a task still runs in this turn.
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
        // Checked once the tree lock is held, as the stop may have been asked for during the wait
        // for it.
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
    // Set even when no thread runs: Post then refuses work until StartThread clears it.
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
        // A wake that came during ServiceOnce left mWoken true, so this returns at once instead of
        // sleeping out the interval.
        mWakeCondition.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                                [this] { return mWoken || ShouldStop(); });
        mWoken = false;
    }
}

void PanelThread::OnThreadExit()
{
    // Undoes OnThreadStart in reverse order.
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
