/*
 * Checks the life of a Thread from Start through its hooks and Run to Stop, with its name, stack
 * size, scheduling and errors. Each small subclass shows one behaviour: obeying the stop flag,
 * ignoring it, stopping itself, returning at once or throwing. Where a test must know that Run has
 * begun, an atomic flag set there tells it; the plain members of ProbeThread are read after the
 * call to Stop.
 */
#include "System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

// Records what the thread saw of itself and waits for the stop flag.
class ProbeThread : public Thread {
public:
    using Thread::Thread;
    // Each subclass here stops in its own destructor. By the time the base destructor runs, the
    // members and overrides that the thread uses are already gone.
    ~ProbeThread() override { Stop(-1); }

    std::string osName;
    std::vector<std::string> calls;
    std::vector<pid_t> callThreads;
    std::atomic<bool> entered{false};
    // These starting values fail the checks of the tests, so a Run that did not fill them in is
    // noticed.
    int policy = -1;
    std::size_t stackSize = 0;
    bool sawCurrent = false;

protected:
    void OnThreadStart() override { Record("start"); }
    void Run() override
    {
        Record("run");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        osName = name;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        pthread_attr_t attributes;
        // Reports the attributes of the running thread, so the size is the one it really has and
        // not the one asked for. The attributes it fills in have to be destroyed again.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stackSize);
            pthread_attr_destroy(&attributes);
        }
        sawCurrent = IsCurrentThread();
        // Set after all the probes, so a test that has seen it can stop the thread knowing that
        // the values above are filled in.
        entered = true;
        // A false result means that no stop request came in that time, so the loop simply waits
        // again.
        while (!WaitForStopRequest(1000)) {
        }
    }
    void OnThreadExit() override { Record("exit"); }

private:
    void Record(const char* what)
    {
        calls.push_back(what);
        callThreads.push_back(gettid());
    }
};

// There is no time limit, so this may only be called once Start has succeeded; otherwise it would
// never return.
void WaitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct NameCase {
    const char* given;
    const char* shown;
};

class ThreadNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNameTest, TheOsShowsTheNameCutTo15Characters)
{
    ProbeThread thread(GetParam().given);
    // The object itself reports the cut name too, even before the thread is started.
    EXPECT_EQ(thread.GetName(), GetParam().shown);
    ASSERT_TRUE(thread.Start());
    WaitFor(thread.entered);
    EXPECT_TRUE(thread.Stop(5000));
    EXPECT_EQ(thread.osName, GetParam().shown);
}

// "Edit Transaction" has 16 characters and loses the last one; the row of digits has exactly 15
// and stays whole.
INSTANTIATE_TEST_SUITE_P(Names, ThreadNameTest,
                         ::testing::Values(NameCase{"Mixer", "Mixer"}, NameCase{"Main Audio", "Main Audio"},
                                           NameCase{"Edit Transaction", "Edit Transactio"},
                                           NameCase{"SharedThreadTimer", "SharedThreadTim"},
                                           NameCase{"SerialMidiDevice output", "SerialMidiDevic"},
                                           NameCase{"Panel Communication", "Panel Communica"},
                                           NameCase{"PanelRcvdMsgProcess", "PanelRcvdMsgPro"},
                                           NameCase{"123456789012345", "123456789012345"}));

TEST(ThreadTest, HooksRunOnTheNewThreadAroundRun)
{
    ProbeThread thread("Hooks");
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    WaitFor(thread.entered);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsCurrentThread());
    // Taken while the thread runs, because the id is 0 again after Stop; the hooks are compared
    // with it below.
    const pid_t id = thread.GetThreadId();
    EXPECT_NE(id, 0);
    EXPECT_NE(id, gettid());

    EXPECT_TRUE(thread.Stop(5000));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadId(), 0);
    EXPECT_EQ(thread.calls, (std::vector<std::string>{"start", "run", "exit"}));
    EXPECT_EQ(thread.callThreads, (std::vector<pid_t>{id, id, id}));
    EXPECT_TRUE(thread.sawCurrent);
}

TEST(ThreadTest, DefaultStackIs0x40000Bytes)
{
    EXPECT_EQ(Thread::GetDefaultStackSize(), 0x40000u);
    ProbeThread thread("Stack");
    ASSERT_TRUE(thread.Start());
    WaitFor(thread.entered);
    thread.Stop(5000);
    // 0x40000 is 256 KiB and the upper limit 0x200000 is 2 MiB, which leaves room for rounding.
    EXPECT_GE(thread.stackSize, 0x40000u);
    // Well below the 8 MiB a thread would get without the setting (sanitizers
    // add a little of their own).
    EXPECT_LT(thread.stackSize, 0x200000u);

    ProbeThread large("Large stack");
    // 3 MiB lies above the limit just checked, so the default cannot pass for it. The size is set
    // before Start, as it is needed to create the thread.
    large.SetStackSize(0x300000);
    ASSERT_TRUE(large.Start());
    WaitFor(large.entered);
    large.Stop(5000);
    EXPECT_GE(large.stackSize, 0x300000u);
}

// Never looks at its stop flag until released.
class StubbornThread : public Thread {
public:
    using Thread::Thread;
    ~StubbornThread() override
    {
        // Has to come before Stop, since Run looks at nothing else and would never return. This
        // also frees the thread when a failed assertion ends a test early.
        release = true;
        Stop(-1);
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};

protected:
    void Run() override
    {
        entered = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    }
};

TEST(ThreadTest, StopTimesOutOnAThreadThatIgnoresItsFlagAndLeavesItRunning)
{
    StubbornThread thread("Stubborn worker");
    ASSERT_TRUE(thread.Start());
    WaitFor(thread.entered);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(thread.Stop(30));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("Stubborn worker"), std::string::npos) << errors;

    // Not cancelled: it is still alive and ends normally once it returns.
    EXPECT_TRUE(thread.IsRunning());
    // The request stays in force after the timeout, although this Run does not look at it.
    EXPECT_TRUE(thread.ShouldStop());
    thread.release = true;
    EXPECT_TRUE(thread.Stop(-1));
    EXPECT_TRUE(thread.finished);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, StartWhileRunningStopsTheEarlierRunFirst)
{
    StubbornThread thread("Restart");
    ASSERT_TRUE(thread.Start());
    WaitFor(thread.entered);
    // Start waits up to 5000 ms for the old run; release it meanwhile.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        thread.release = true;
    });
    // The old run has set this flag already and will not set it again, so clearing it makes the
    // WaitFor below wait for the second run.
    thread.entered = false;
    EXPECT_TRUE(thread.Start());
    releaser.join();
    // release is still true, so the second run ends by itself soon after setting entered.
    WaitFor(thread.entered);
    EXPECT_TRUE(thread.Stop(-1));
}

class SelfStoppingThread : public Thread {
public:
    using Thread::Thread;
    ~SelfStoppingThread() override { Stop(-1); }
    std::atomic<int> loops{0};
    // Starts as true, so false at the end shows what the inner Stop returned.
    std::atomic<bool> stopResult{true};

protected:
    void Run() override
    {
        // The third pass calls Stop on its own thread, which cannot wait for its own end.
        // ShouldStop is true after that, so the count ends at exactly 3.
        while (!ShouldStop()) {
            if (++loops == 3)
                stopResult = Stop(5000);  // only sets the flag
        }
    }
};

TEST(ThreadTest, StopFromInsideRunSetsTheFlagWithoutWaiting)
{
    SelfStoppingThread thread("Self stop");
    ASSERT_TRUE(thread.Start());
    while (thread.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Run has ended by now, so no waiting time is needed.
    EXPECT_TRUE(thread.Stop(0));
    EXPECT_EQ(thread.loops, 3);
    EXPECT_FALSE(thread.stopResult);
}

class CountingThread : public Thread {
public:
    using Thread::Thread;
    ~CountingThread() override { Stop(-1); }
    std::atomic<int> runs{0};

protected:
    void Run() override { ++runs; }
};

TEST(ThreadTest, AThreadWhoseRunReturnsEndsAndCanBeStartedAgain)
{
    CountingThread thread("Counting");
    // Each Start follows a run that ended by itself, with no Stop in between.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(thread.Start());
        while (thread.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(thread.Stop(0));
    EXPECT_EQ(thread.runs, 3);
}

class ThrowingThread : public Thread {
public:
    using Thread::Thread;
    ~ThrowingThread() override { Stop(-1); }

protected:
    void Run() override { throw std::runtime_error("broken body"); }
};

TEST(ThreadTest, AnExceptionFromRunEndsTheThreadWithAnError)
{
    ThrowingThread thread("Throwing");
    ::testing::internal::CaptureStderr();
    // The capture is already open, because the new thread may throw before Start has returned.
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop(-1));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: thread \"Throwing\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("broken body"), std::string::npos) << errors;
}

TEST(ThreadTest, StopOfAThreadNeverStartedSucceeds)
{
    CountingThread thread("Idle");
    EXPECT_TRUE(thread.Stop(0));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, FifoRequestRunsEitherRealTimeOrAtNormalPriority)
{
    ProbeThread thread("RT probe");
    // Real-time scheduling usually needs a privilege. Start has to succeed without it too, with
    // the thread then running as SCHED_OTHER.
    ASSERT_TRUE(thread.Start(9, Thread::kPolicyFifo, 0));
    WaitFor(thread.entered);
    thread.Stop(5000);
    EXPECT_TRUE(thread.policy == SCHED_FIFO || thread.policy == SCHED_OTHER) << thread.policy;
}

TEST(ThreadTest, SleepMillisecondsSleepsAtLeastThatLong)
{
    // The steady clock is not affected by changes to the system time.
    const auto before = std::chrono::steady_clock::now();
    Thread::SleepMilliseconds(5);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5));
    Thread::SleepMilliseconds(-1);  // no sleep, no failure
}

} // namespace
} // namespace Quorvane
