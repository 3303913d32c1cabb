#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace Quorvane {

// A periodic millisecond timer. Every timer of the process is served by one
// thread named "SharedThreadTimer", started when the first timer starts;
// TimerCallback runs on that thread, one callback at a time.
//
// A timer counts as running while its interval is above 0. It is constructed
// stopped, and its destructor stops it (waiting for a running callback,
// unless the destructor runs inside that callback). A subclass whose
// callback uses its own members must call Stop(true) in its own destructor.
//
// Callbacks may call Start, StartIfStopped and Stop on any timer, their own
// included, and may delete their own timer. A timer that should fire once
// stops itself first thing in its callback.
class SharedThreadTimer {
public:
    SharedThreadTimer() = default;
    virtual ~SharedThreadTimer();

    SharedThreadTimer(const SharedThreadTimer&) = delete;
    SharedThreadTimer& operator=(const SharedThreadTimer&) = delete;

    // Arms the timer with `intervalMs` (at least 1), counted from now; a
    // running timer is re-armed. TimerCallback then runs after the interval
    // and every interval after that until the timer is stopped, on a fixed
    // grid counted from the start (a late callback does not shift the later
    // ones). Firings that fall more than an interval behind are skipped, not
    // caught up.
    void Start(int intervalMs);

    // Start, but only when the timer is not running.
    void StartIfStopped(int intervalMs);

    // Unlinks the timer. With `wait`, returns only after a callback of this
    // timer that is running on the timer thread has returned; called on the
    // timer thread itself it never waits.
    void Stop(bool wait = true);

    bool IsRunning() const { return mIntervalMs.load(std::memory_order_acquire) > 0; }
    // The interval in ms; 0 while stopped.
    int GetInterval() const { return mIntervalMs.load(std::memory_order_acquire); }

    // A new, stopped timer whose callback calls `function`.
    static std::unique_ptr<SharedThreadTimer> CreateFunctionCallTimer(std::function<void()> function);

    // Functions the timer thread calls on itself when it starts and before it
    // ends: the engine's context layer installs its thread-locals here. Set
    // them before the first timer starts; they apply to later starts of the
    // thread.
    static void SetThreadHooks(std::function<void()> onThreadStart, std::function<void()> onThreadExit);

    // True on the timer thread.
    static bool IsTimerThread();

    // Stops the timer thread (waiting up to 5000 ms for a running callback).
    // Timers stay armed and the thread starts again with the next Start. The
    // shutdown registry calls it; it must not be called from a callback.
    static void StopTimerThread();

    // ----- The test clock (tests only). -----
    // With the test clock the timer service's time stands still until
    // AdvanceTestClock moves it, so that timed behaviour is stepped instead
    // of waited for. Turning it on starts it at the steady clock's now (armed
    // timers keep their due times); turning it off goes back to the steady
    // clock, each armed timer keeping the time it had left.
    static void UseTestClock(bool on);
    static bool IsTestClockInUse();
    // Moves the test clock on by `ms` and returns once every callback due up
    // to the new time has run on the timer thread, in the order of their due
    // times: a periodic timer fires once per interval, and a timer armed by a
    // callback for a time within the step fires in it too. False when the
    // test clock is not in use, on the timer thread, or when the callbacks
    // had not run within `timeoutMs` of real time (a callback that waits for
    // the caller, or a stopped timer thread).
    static bool AdvanceTestClock(int ms, int timeoutMs = 10000);
    // The timer service's clock in milliseconds: the steady clock's, or the
    // test clock's while it is in use (a clock seam for the timers' owners,
    // such as PanelBase::SetClock).
    static double NowMs();

protected:
    virtual void TimerCallback() = 0;

private:
    friend class SharedTimerService;

    std::atomic<int> mIntervalMs{0};
    // Guarded by the timer service's mutex:
    std::chrono::steady_clock::time_point mDue{};
    bool mScheduled = false;
};

} // namespace Quorvane
