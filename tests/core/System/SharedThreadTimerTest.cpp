/*
 * Tests a periodic timer whose callbacks run on one shared thread, first on the steady clock and
 * then on a clock that moves only when a test advances it. Two timer subclasses act as probes: one
 * records when and on which thread its callbacks ran, the other holds its callback open until
 * released. The steady-clock tests poll with a long limit and check lower bounds on time, so a
 * slow machine does not fail them. The test-clock tests can check exact counts, since an advance
 * returns only after the callbacks due in it.
 */
#include "System/SharedThreadTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits (with a generous safety limit, not a speed check) for a condition.
template <class Condition>
bool Eventually(Condition condition)
{
    const auto limit = Clock::now() + 10s;
    // The condition is tried before the limit, so one that already holds returns true without a
    // sleep.
    while (!condition()) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class RecordingTimer : public SharedThreadTimer {
public:
    // The wait must happen here and not in a base destructor: once this body ends, mTimes and
    // mMutex are destroyed, and a callback still running would use them.
    ~RecordingTimer() override { Stop(true); }

    std::vector<Clock::time_point> Times()
    {
        // The copy is made under the lock, so the caller can walk it while the timer thread goes
        // on appending.
        std::lock_guard lock(mMutex);
        return mTimes;
    }
    int Count()
    {
        std::lock_guard lock(mMutex);
        return static_cast<int>(mTimes.size());
    }

    // Written under mMutex but read without it, so the tests read it only after Stop(true) or an
    // advance of the test clock has returned, when no callback is running.
    std::string threadName;
    // Zero, the default, means the timer never stops itself. Atomic because the test thread sets
    // it and the timer thread reads it.
    std::atomic<int> stopAfter{0};  // stops itself at this many callbacks

protected:
    void TimerCallback() override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mMutex);
        threadName = name;
        mTimes.push_back(Clock::now());
        // mMutex is still held during the stop, so a test that sees the last callback in Count()
        // also finds the stop already made.
        if (stopAfter > 0 && static_cast<int>(mTimes.size()) >= stopAfter)
            Stop(true);  // on the timer thread: must not wait for itself
    }

private:
    std::mutex mMutex;
    std::vector<Clock::time_point> mTimes;
};

TEST(SharedThreadTimerTest, CallbacksRunPeriodicallyOnTheSharedThread)
{
    RecordingTimer timer;
    EXPECT_FALSE(timer.IsRunning());
    // Taken before Start, so the measured spans can only be longer than the real ones; taken
    // afterwards, a punctual timer could seem early. With 10 ms, times[0] must lie at least 10 ms
    // and times[3] at least 40 ms after it.
    const auto started = Clock::now();
    timer.Start(10);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetInterval(), 10);
    ASSERT_TRUE(Eventually([&] { return timer.Count() >= 4; }));
    timer.Stop(true);
    EXPECT_FALSE(timer.IsRunning());

    const auto times = timer.Times();
    // Linux keeps at most 15 characters of a thread name, which is the length of this text.
    EXPECT_EQ(timer.threadName, "SharedThreadTim");
    // Never early: callback n comes n intervals after the start at the
    // soonest (on a fixed grid, so one late callback does not delay the rest).
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_GE(times[i] - started, std::chrono::milliseconds(10 * (i + 1))) << i;

    const int count = timer.Count();
    // Three intervals of 10 ms, enough for a timer that was not really stopped to fire again.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(timer.Count(), count) << "a stopped timer fired";
}

TEST(SharedThreadTimerTest, TheIntervalIsAtLeastOneMillisecond)
{
    RecordingTimer timer;
    // Zero and the negative value below are both raised to 1; the three callbacks show that the
    // timer truly runs with it.
    timer.Start(0);
    EXPECT_EQ(timer.GetInterval(), 1);
    EXPECT_TRUE(Eventually([&] { return timer.Count() >= 3; }));
    timer.Stop(true);
    timer.Start(-5);
    EXPECT_EQ(timer.GetInterval(), 1);
    timer.Stop(true);
}

TEST(SharedThreadTimerTest, StartRestartsARunningTimerRelativeToNow)
{
    RecordingTimer timer;
    timer.Start(10000);
    // This gap tells the two starts apart: if the 20 ms counted from the first Start, the callback
    // could come about 15 ms after the restart and break the bound below.
    std::this_thread::sleep_for(5ms);
    const auto restarted = Clock::now();
    timer.Start(20);
    ASSERT_TRUE(Eventually([&] { return timer.Count() >= 1; }));
    timer.Stop(true);
    EXPECT_GE(timer.Times()[0] - restarted, 20ms);
    // A stopped timer reports 0 and not the 20 it last ran with.
    EXPECT_EQ(timer.GetInterval(), 0);
}

TEST(SharedThreadTimerTest, StartIfStoppedLeavesARunningTimerAlone)
{
    RecordingTimer timer;
    timer.StartIfStopped(5000);
    EXPECT_EQ(timer.GetInterval(), 5000);
    // Without effect while the timer runs, so 5000 stays; the same call takes effect after the
    // stop below.
    timer.StartIfStopped(10);
    EXPECT_EQ(timer.GetInterval(), 5000);
    timer.Stop(true);
    timer.StartIfStopped(10);
    EXPECT_EQ(timer.GetInterval(), 10);
    timer.Stop(true);
}

TEST(SharedThreadTimerTest, StopInsideTheCallbackMakesAOneShot)
{
    RecordingTimer timer;
    timer.stopAfter = 1;
    timer.Start(5);
    ASSERT_TRUE(Eventually([&] { return !timer.IsRunning(); }));
    // Six intervals of 5 ms: a timer that only reported itself as stopped would raise the count.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(timer.Count(), 1);
}

// A callback that blocks until released, to stop it while it runs.
class BlockingTimer : public SharedThreadTimer {
public:
    // Release has to come first. Stop(true) waits for the running callback, which in turn waits
    // for `released`, so the other order would hang.
    ~BlockingTimer() override
    {
        Release();
        Stop(true);
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void WaitUntilEntered()
    {
        std::unique_lock lock(mutex);
        // `entered` stays true once set, so a wait that begins after the callback has entered
        // returns at once and cannot miss the notification.
        changed.wait(lock, [&] { return entered; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // Set as the callback's last step and read by the tests without the mutex, hence atomic.
    std::atomic<bool> returned{false};

protected:
    void TimerCallback() override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        returned = true;
    }
};

TEST(SharedThreadTimerTest, StopWithWaitReturnsOnlyAfterTheRunningCallback)
{
    BlockingTimer timer;
    timer.Start(1);
    timer.WaitUntilEntered();

    std::atomic<bool> stopReturned{false};
    // Stop(true) blocks until the callback ends, and the callback ends only after Release. Called
    // on the test's own thread, it would never let the test reach Release.
    std::thread stopper([&] {
        timer.Stop(true);
        stopReturned = true;
    });
    // Once the timer counts as stopped, Stop is under way; it must still wait.
    ASSERT_TRUE(Eventually([&] { return !timer.IsRunning(); }));
    // Gives a Stop that fails to wait the time to set stopReturned.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(stopReturned) << "Stop(true) returned while the callback ran";
    timer.Release();
    stopper.join();
    EXPECT_TRUE(timer.returned);
}

TEST(SharedThreadTimerTest, StopWithoutWaitReturnsAtOnce)
{
    BlockingTimer timer;
    timer.Start(1);
    timer.WaitUntilEntered();
    timer.Stop(false);
    EXPECT_FALSE(timer.returned);
    // IsRunning can be false while a callback is under way, as here, where the callback is still
    // blocked.
    EXPECT_FALSE(timer.IsRunning());
    timer.Release();
}

TEST(SharedThreadTimerTest, AFunctionCallTimerMayDeleteItselfInItsCallback)
{
    std::atomic<int> calls{0};
    std::unique_ptr<SharedThreadTimer> timer;
    std::atomic<bool> deleted{false};
    std::mutex mutex;
    timer = SharedThreadTimer::CreateFunctionCallTimer([&] {
        ++calls;
        // The closure is destroyed with its timer: keep what is needed after.
        std::atomic<bool>* done = &deleted;
        // The lock object lives on the callback's stack and refers to the test's mutex, so it can
        // still unlock after reset() has destroyed the closure.
        std::lock_guard lock(mutex);
        timer.reset();
        done->store(true);
    });
    {
        // The callback may come while Start is still executing; holding the mutex keeps it from
        // deleting the timer under that call.
        std::lock_guard lock(mutex);
        timer->Start(2);
    }
    ASSERT_TRUE(Eventually([&] { return deleted.load(); }));
    // The callback still unlocks the mutex after the flag: taking it waits
    // for that, before the mutex goes with this frame.
    { std::lock_guard lock(mutex); }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST(SharedThreadTimerTest, ManyTimersShareTheOneThread)
{
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    for (int i = 0; i < 5; ++i) {
        timers.push_back(std::make_unique<RecordingTimer>());
        timers.back()->Start(3 + i);
    }
    for (auto& timer : timers)
        ASSERT_TRUE(Eventually([&] { return timer->Count() >= 2; }));
    for (auto& timer : timers) {
        timer->Stop(true);
        EXPECT_EQ(timer->threadName, "SharedThreadTim");
    }
}

TEST(SharedThreadTimerTest, TheThreadHooksRunOnTheTimerThread)
{
    // Restart the thread so that it runs the hooks.
    SharedThreadTimer::StopTimerThread();
    std::atomic<bool> startedOnTimerThread{false};
    std::atomic<int> exits{0};
    SharedThreadTimer::SetThreadHooks([&] { startedOnTimerThread = SharedThreadTimer::IsTimerThread(); },
                                      [&] { ++exits; });
    RecordingTimer timer;
    timer.Start(2);
    ASSERT_TRUE(Eventually([&] { return timer.Count() >= 1; }));
    timer.Stop(true);
    EXPECT_TRUE(startedOnTimerThread);
    EXPECT_FALSE(SharedThreadTimer::IsTimerThread());

    // The exit hook has run by the time this returns, as the count is checked next without any
    // waiting.
    SharedThreadTimer::StopTimerThread();
    EXPECT_EQ(exits.load(), 1);
    // The hooks refer to locals of this test and must not outlive it; the thread started below
    // runs without them.
    SharedThreadTimer::SetThreadHooks(nullptr, nullptr);

    // The thread comes back with the next start.
    timer.Start(2);
    EXPECT_TRUE(Eventually([&] { return timer.Count() >= 2; }));
    timer.Stop(true);
}

// The test clock: time stands still until it is advanced, and an advance
// runs every callback due within it before it returns.
class TestClockTest : public ::testing::Test {
protected:
    // The switch is static and affects every timer, so the destructor undoes it for tests that
    // need real time.
    TestClockTest() { SharedThreadTimer::UseTestClock(true); }
    ~TestClockTest() override { SharedThreadTimer::UseTestClock(false); }
};

TEST_F(TestClockTest, APeriodicTimerFiresOncePerIntervalOfTheAdvance)
{
    RecordingTimer timer;
    timer.Start(20);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(19));
    EXPECT_EQ(timer.Count(), 0);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(1));
    EXPECT_EQ(timer.Count(), 1);
    // Moves the clock from 20 to 120, which adds the callbacks at 40, 60, 80, 100 and 120 to the
    // first one.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(100));
    EXPECT_EQ(timer.Count(), 6) << "20, 40, ..., 120";
    EXPECT_EQ(timer.threadName, "SharedThreadTim");
    timer.Stop(true);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(100));
    EXPECT_EQ(timer.Count(), 6);
}

TEST_F(TestClockTest, ARestartCountsFromTheTimeOfTheRestart)
{
    RecordingTimer timer;
    timer.stopAfter = 1;  // a one-shot, as popups use them
    timer.Start(1000);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(600));
    timer.Start(1000);  // shown again: the time starts anew
    // The restart at 600 moves the due time from 1000 to 1600. This advance ends at 1599, the next
    // one at 1600.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(999));
    EXPECT_EQ(timer.Count(), 0);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(1));
    EXPECT_EQ(timer.Count(), 1);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(5000));
    EXPECT_EQ(timer.Count(), 1) << "it stopped itself";
}

TEST_F(TestClockTest, ATimerArmedByACallbackWithinTheAdvanceFiresInIt)
{
    // Declared before `first`, whose callback refers to it, so that it is destroyed after it.
    RecordingTimer second;
    second.stopAfter = 1;
    auto first = SharedThreadTimer::CreateFunctionCallTimer([&] { second.Start(30); });
    first->Start(50);
    // The first timer fires at 50, inside this advance, and arms the second for 80. If arming
    // counted from the end of the advance, the second would be due at 109 and still be silent
    // after the next step.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(79));
    EXPECT_EQ(second.Count(), 0);
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(1));
    EXPECT_EQ(second.Count(), 1) << "armed at 50 for 30 ms";
    first->Stop(true);
    EXPECT_GT(SharedThreadTimer::NowMs(), 0.0);
}

TEST_F(TestClockTest, BackOnTheSteadyClockATimerKeepsTheTimeItHadLeft)
{
    RecordingTimer timer;
    timer.stopAfter = 1;
    timer.Start(60000);
    // Leaves 10 of the 60000 ms. If the switch began the interval anew, the 10 s limit of
    // Eventually would run out first.
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(59990));
    SharedThreadTimer::UseTestClock(false);
    EXPECT_FALSE(SharedThreadTimer::AdvanceTestClock(10)) << "only on the test clock";
    EXPECT_TRUE(Eventually([&] { return timer.Count() == 1; })) << "10 ms were left";
    SharedThreadTimer::UseTestClock(true);
}

TEST_F(TestClockTest, TheServiceClockIsTheTestClock)
{
    RecordingTimer timer;
    timer.Start(1);
    const double before = SharedThreadTimer::NowMs();
    ASSERT_TRUE(SharedThreadTimer::AdvanceTestClock(3));
    EXPECT_EQ(timer.Count(), 3);
    // Compared exactly, since only the advance moves the clock between the two readings.
    EXPECT_EQ(SharedThreadTimer::NowMs(), before + 3.0);
    timer.Stop(true);
}

} // namespace
} // namespace Quorvane
