#include "System/SharedThreadTimer.h"

#include "System/DeletedAtShutdown.h"
#include "System/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

namespace Quorvane {

using Clock = std::chrono::steady_clock;

class SharedTimerService {
public:
    static SharedTimerService& Get()
    {
        // Never destroyed: timers may be stopped after the shutdown registry
        // has stopped the thread, and during the destruction of statics.
        static SharedTimerService* service = new SharedTimerService;
        return *service;
    }

    void Start(SharedThreadTimer& timer, int intervalMs, bool onlyIfStopped)
    {
        Arm(timer, intervalMs, onlyIfStopped);
        // Outside mMutex: stopping the thread takes the thread's own lock and
        // then mMutex.
        EnsureThreadStarted();
    }

    void Arm(SharedThreadTimer& timer, int intervalMs, bool onlyIfStopped)
    {
        bool wake = false;
        {
            std::lock_guard lock(mMutex);
            if (onlyIfStopped && timer.mIntervalMs.load() > 0)
                return;
            intervalMs = std::max(intervalMs, 1);
            Unschedule(timer);
            timer.mIntervalMs.store(intervalMs, std::memory_order_release);
            const Clock::time_point due = Now() + std::chrono::milliseconds(intervalMs);
            Schedule(timer, due);
            // The thread sleeps until the first due time (on the test clock,
            // until an advance reaches it): it is woken only when this timer
            // became due sooner than anything it waits for. A re-arm that
            // moves a timer later (a debounce) wakes nobody.
            wake = mSchedule.begin()->second == &timer && (!mTestClock || due <= mTestTarget);
            NotifyAdvanceLocked();
        }
        if (wake)
            mChanged.notify_all();
    }

    void Stop(SharedThreadTimer& timer, bool wait)
    {
        std::unique_lock lock(mMutex);
        timer.mIntervalMs.store(0, std::memory_order_release);
        Unschedule(timer);
        NotifyAdvanceLocked();
        if (mRunningTimer != &timer)
            return;
        mRunningTimerAlive = false;
        if (wait && !mThread.IsCurrentThread())
            mCallbackDone.wait(lock, [&] { return mRunningTimer != &timer; });
    }

    void SetHooks(std::function<void()> onStart, std::function<void()> onExit)
    {
        std::lock_guard lock(mMutex);
        mOnThreadStart = std::move(onStart);
        mOnThreadExit = std::move(onExit);
    }

    bool IsTimerThread() const { return mThread.IsCurrentThread(); }

    void StopThread()
    {
        mThread.Stop(Thread::kDefaultStopTimeoutMs);
    }

    void ForgetStopper()
    {
        std::lock_guard lock(mMutex);
        mStopperRegistered = false;
    }

    void UseTestClock(bool on)
    {
        std::lock_guard lock(mMutex);
        if (on == mTestClock)
            return;
        if (on) {
            mTestNow = Clock::now();
            mTestTarget = mTestNow;
            mTestClock = true;
        } else {
            // Each armed timer keeps the time it had left.
            const Clock::time_point now = Clock::now();
            std::multimap<Clock::time_point, SharedThreadTimer*> rebased;
            for (auto& [due, timer] : mSchedule) {
                const Clock::time_point moved = now + (due - mTestNow);
                timer->mDue = moved;
                rebased.emplace(moved, timer);
            }
            mSchedule.swap(rebased);
            mTestClock = false;
        }
        mChanged.notify_all();
    }

    bool IsTestClockInUse()
    {
        std::lock_guard lock(mMutex);
        return mTestClock;
    }

    bool AdvanceTestClock(int ms, int timeoutMs)
    {
        if (mThread.IsCurrentThread())
            return false;
        std::unique_lock lock(mMutex);
        if (!mTestClock)
            return false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        const Clock::time_point target = mTestNow + std::chrono::milliseconds(std::max(ms, 0));
        mTestTarget = target;
        // Nothing runs and nothing is due within the advance: the clock just
        // moves on, without a round trip to the timer thread.
        if (!AdvanceDoneLocked()) {
            // The timer thread runs every callback due up to the target in
            // the order of their due times, moving the clock to each, and
            // tells once when none is left.
            mChanged.notify_all();
            if (!mAdvanceDone.wait_until(lock, deadline, [this] { return AdvanceDoneLocked(); })) {
                // What did not run stays due; the clock stays where it got.
                mTestTarget = mTestNow;
                return false;
            }
        }
        mTestNow = target;
        return true;
    }

    double NowMs()
    {
        std::lock_guard lock(mMutex);
        return std::chrono::duration<double, std::milli>(Now().time_since_epoch()).count();
    }

private:
    class TimerThread : public Thread {
    public:
        explicit TimerThread(SharedTimerService& service)
            : Thread("SharedThreadTimer")
            , mService(service)
        {
        }
        ~TimerThread() override { Stop(kDefaultStopTimeoutMs); }

    protected:
        void OnThreadStart() override { mService.RunHook(true); }
        void Run() override { mService.Serve(*this); }
        void OnThreadExit() override { mService.RunHook(false); }
        void OnStopRequested() override
        {
            std::lock_guard lock(mService.mMutex);
            mService.mChanged.notify_all();
        }

    private:
        SharedTimerService& mService;
    };

    // Stops the timer thread when the shutdown registry is emptied.
    class ThreadStopper : public DeletedAtShutdown {
    public:
        ~ThreadStopper() override
        {
            SharedTimerService& service = Get();
            service.ForgetStopper();
            service.StopThread();
        }
    };

    SharedTimerService()
        : mThread(*this)
    {
    }

    void Schedule(SharedThreadTimer& timer, Clock::time_point due)
    {
        timer.mDue = due;
        timer.mScheduled = true;
        mSchedule.emplace(due, &timer);
    }

    void Unschedule(SharedThreadTimer& timer)
    {
        if (!timer.mScheduled)
            return;
        auto [first, last] = mSchedule.equal_range(timer.mDue);
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == &timer) {
                mSchedule.erase(entry);
                break;
            }
        timer.mScheduled = false;
    }

    void EnsureThreadStarted()
    {
        std::lock_guard start(mThreadStartMutex);
        bool registerStopper = false;
        {
            std::lock_guard lock(mMutex);
            registerStopper = !mStopperRegistered;
            mStopperRegistered = true;
        }
        if (registerStopper)
            new ThreadStopper;
        if (!mThread.IsRunning())
            mThread.Start(5, Thread::kPolicyOther, -1);
    }

    void RunHook(bool starting)
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(mMutex);
            hook = starting ? mOnThreadStart : mOnThreadExit;
        }
        if (hook)
            hook();
    }

    // The service's now (mMutex held): the test clock's while it is in use.
    Clock::time_point Now() const { return mTestClock ? mTestNow : Clock::now(); }

    void Serve(Thread& thread)
    {
        std::unique_lock lock(mMutex);
        while (!thread.ShouldStop()) {
            if (mSchedule.empty()) {
                mChanged.wait(lock);
                continue;
            }
            const auto first = mSchedule.begin();
            const Clock::time_point due = first->first;
            if (mTestClock) {
                // Due within the advance under way: the clock moves to it.
                if (due > mTestTarget) {
                    mChanged.wait(lock);
                    continue;
                }
                mTestNow = std::max(mTestNow, due);
            } else if (due > Clock::now()) {
                mChanged.wait_until(lock, due);
                continue;
            }
            SharedThreadTimer* timer = first->second;
            mSchedule.erase(first);
            timer->mScheduled = false;
            mRunningTimer = timer;
            mRunningTimerAlive = true;

            lock.unlock();
            try {
                timer->TimerCallback();
            } catch (const std::exception& exception) {
                std::fprintf(stderr, "ERROR: timer callback raised an exception: %s\n", exception.what());
            } catch (...) {
                std::fprintf(stderr, "ERROR: timer callback raised an unknown exception\n");
            }
            lock.lock();

            // The timer may have been stopped, re-armed or deleted by its
            // callback; it is only touched while still alive and untouched.
            if (mRunningTimerAlive && !timer->mScheduled) {
                const int interval = timer->mIntervalMs.load(std::memory_order_acquire);
                if (interval > 0) {
                    const auto period = std::chrono::milliseconds(interval);
                    Clock::time_point next = due + period;
                    const Clock::time_point now = Now();
                    if (next <= now)
                        next = now + period;
                    Schedule(*timer, next);
                }
            }
            mRunningTimer = nullptr;
            mRunningTimerAlive = false;
            const bool advanced = mTestClock && AdvanceDoneLocked();
            lock.unlock();
            mCallbackDone.notify_all();
            if (advanced)
                mAdvanceDone.notify_all();
            lock.lock();
        }
    }

    // The test clock's advance has nothing left to run (mMutex held).
    bool AdvanceDoneLocked() const
    {
        return mRunningTimer == nullptr && (mSchedule.empty() || mSchedule.begin()->first > mTestTarget);
    }

    // A timer unlinked or moved later while an advance waits may have been
    // all it waited for (mMutex held).
    void NotifyAdvanceLocked()
    {
        if (mTestClock && mTestTarget > mTestNow && AdvanceDoneLocked())
            mAdvanceDone.notify_all();
    }

    std::mutex mThreadStartMutex;  // taken before the thread's and mMutex
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::condition_variable mCallbackDone;
    std::condition_variable mAdvanceDone;  // the test clock's advance ran all
    std::multimap<Clock::time_point, SharedThreadTimer*> mSchedule;
    SharedThreadTimer* mRunningTimer = nullptr;
    bool mRunningTimerAlive = false;
    bool mStopperRegistered = false;
    bool mTestClock = false;
    Clock::time_point mTestNow{};
    // The end of the test clock's advance under way (mTestNow otherwise).
    Clock::time_point mTestTarget{};
    std::function<void()> mOnThreadStart;
    std::function<void()> mOnThreadExit;
    TimerThread mThread;
};

namespace {

class FunctionCallTimer : public SharedThreadTimer {
public:
    explicit FunctionCallTimer(std::function<void()> function)
        : mFunction(std::move(function))
    {
    }
    ~FunctionCallTimer() override { Stop(true); }

protected:
    void TimerCallback() override
    {
        if (mFunction)
            mFunction();
    }

private:
    std::function<void()> mFunction;
};

} // namespace

SharedThreadTimer::~SharedThreadTimer()
{
    SharedTimerService::Get().Stop(*this, true);
}

void SharedThreadTimer::Start(int intervalMs)
{
    SharedTimerService::Get().Start(*this, intervalMs, false);
}

void SharedThreadTimer::StartIfStopped(int intervalMs)
{
    SharedTimerService::Get().Start(*this, intervalMs, true);
}

void SharedThreadTimer::Stop(bool wait)
{
    SharedTimerService::Get().Stop(*this, wait);
}

std::unique_ptr<SharedThreadTimer> SharedThreadTimer::CreateFunctionCallTimer(std::function<void()> function)
{
    return std::make_unique<FunctionCallTimer>(std::move(function));
}

void SharedThreadTimer::SetThreadHooks(std::function<void()> onThreadStart, std::function<void()> onThreadExit)
{
    SharedTimerService::Get().SetHooks(std::move(onThreadStart), std::move(onThreadExit));
}

bool SharedThreadTimer::IsTimerThread()
{
    return SharedTimerService::Get().IsTimerThread();
}

void SharedThreadTimer::StopTimerThread()
{
    SharedTimerService::Get().StopThread();
}

void SharedThreadTimer::UseTestClock(bool on)
{
    SharedTimerService::Get().UseTestClock(on);
}

bool SharedThreadTimer::IsTestClockInUse()
{
    return SharedTimerService::Get().IsTestClockInUse();
}

bool SharedThreadTimer::AdvanceTestClock(int ms, int timeoutMs)
{
    return SharedTimerService::Get().AdvanceTestClock(ms, timeoutMs);
}

double SharedThreadTimer::NowMs()
{
    return SharedTimerService::Get().NowMs();
}

} // namespace Quorvane
