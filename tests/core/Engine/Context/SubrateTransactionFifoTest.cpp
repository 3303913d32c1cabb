/*
 * Tests a queue through which a caller has work run in the sub-rate pass and waits for it to
 * finish. While bypassed, which is the initial state, the work runs at once on the caller;
 * otherwise it is queued until some thread calls RunQueuedTransactions. SubratePass supplies such
 * a thread, while other tests leave the queue undrained or drain it themselves to fix the order of
 * events. SetBypassed switches between the modes and has to settle work that is under way or
 * waiting at that moment.
 */
#include "Engine/Context/SubrateTransactionFifo.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using namespace std::chrono_literals;

// Stands in for the audio loop: runs the sub-rate pass until stopped.
class SubratePass {
public:
    explicit SubratePass(SubrateTransactionFifo& fifo) : mFifo(fifo)
    {
        mThread = std::thread([this] {
            while (!mStop) {
                mRan += mFifo.RunQueuedTransactions();
                std::this_thread::sleep_for(200us);
            }
        });
        // From here on callers queue their work for the thread above.
        mFifo.SetBypassed(false);
    }
    ~SubratePass() { Stop(); }

    // As the engine does: stop the loop first, then bypass.
    void Stop()
    {
        // Lets the destructor follow an explicit Stop without joining twice.
        if (!mThread.joinable())
            return;
        mStop = true;
        mThread.join();
        // Bypassed any earlier, a caller could run its work on its own thread beside a pass still
        // in progress.
        mFifo.SetBypassed(true);
    }
    // Gives the thread's id only until Stop; a joined thread has the empty id.
    std::thread::id GetId() const { return mThread.get_id(); }
    std::size_t GetRan() const { return mRan; }

private:
    SubrateTransactionFifo& mFifo;
    std::atomic<bool> mStop{false};
    std::atomic<std::size_t> mRan{0};
    std::thread mThread;
};

TEST(SubrateTransactionFifoTest, BypassedRunsAtOnceOnTheCaller)
{
    SubrateTransactionFifo fifo;
    ASSERT_TRUE(fifo.IsBypassed());
    std::thread::id ranOn;
    int local = 0;
    fifo.ExecuteAndWait([&] {
        ranOn = std::this_thread::get_id();
        local = 7;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(local, 7);
}

TEST(SubrateTransactionFifoTest, RunningRunsInTheSubratePassAndReturnsAfter)
{
    SubrateTransactionFifo fifo;
    SubratePass pass(fifo);
    std::thread::id ranOn;
    int stackValue = 1;  // the work may use the caller's stack
    // Capturing locals by reference works because ExecuteAndWait returns only after the work has
    // ended.
    fifo.ExecuteAndWait([&] {
        std::this_thread::sleep_for(20ms);  // the caller must still be waiting
        ranOn = std::this_thread::get_id();
        stackValue = 2;
    });
    EXPECT_EQ(stackValue, 2);
    EXPECT_EQ(ranOn, pass.GetId());
}

TEST(SubrateTransactionFifoTest, EmptyFunctionThrowsInBothModes)
{
    SubrateTransactionFifo fifo;
    EXPECT_THROW(fifo.ExecuteAndWait(std::function<void()>()), std::bad_function_call);
    EXPECT_THROW(fifo.RunWhenDrained(std::function<void()>()), std::bad_function_call);
    SubratePass pass(fifo);
    EXPECT_THROW(fifo.ExecuteAndWait(std::function<void()>()), std::bad_function_call);
    // The empty function is rejected before it reaches the queue.
    EXPECT_EQ(fifo.GetQueuedCount(), 0u);
}

TEST(SubrateTransactionFifoTest, ExceptionOfTheWorkReachesTheCaller)
{
    SubrateTransactionFifo fifo;
    SubratePass pass(fifo);
    // The work throws in the pass's thread, where an escaping exception would end the program; it
    // has to be carried over to the waiting caller.
    EXPECT_THROW(fifo.ExecuteAndWait([] { throw std::runtime_error("bad edit"); }), std::runtime_error);
    // The pass goes on.
    bool ran = false;
    fifo.ExecuteAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SubrateTransactionFifoTest, ManyCallersEachRunOnceInTheSubratePass)
{
    SubrateTransactionFifo fifo;
    SubratePass pass(fifo);
    std::atomic<int> ranOffPass{0};
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                fifo.ExecuteAndWait([&] {
                    if (std::this_thread::get_id() != pass.GetId())
                        ++ranOffPass;
                    ++total;
                });
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(total, 200);
    EXPECT_EQ(ranOffPass, 0);
}

TEST(SubrateTransactionFifoTest, CallFromTheSubratePassRunsInline)
{
    SubrateTransactionFifo fifo;
    SubratePass pass(fifo);
    bool inner = false;
    // If the inner call were queued, the pass would wait for work that only it can run.
    fifo.ExecuteAndWait([&] { fifo.ExecuteAndWait([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(SubrateTransactionFifoTest, AThreadStartedAfterTheRunnerEndedWaitsForThePass)
{
    // The thread started here may be given the ended runner's
    // std::thread::id; it is not the runner for all that.
    SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);
    // This thread makes one empty pass and ends, leaving its id free for reuse.
    std::thread([&] { fifo.RunQueuedTransactions(); }).join();
    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    std::thread caller([&] {
        fifo.ExecuteAndWait([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // This thread is the pass now: the caller's work runs here.
    std::size_t ran = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // returned ends the loop if the caller ran its work inline; ran would then be 0 and the check
    // below fails.
    while (ran == 0 && !returned && std::chrono::steady_clock::now() < deadline) {
        ran = fifo.RunQueuedTransactions();
        std::this_thread::sleep_for(200us);
    }
    caller.join();
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SubrateTransactionFifoTest, EndingTheBypassWaitsForABypassedWorkStillRunning)
{
    SubrateTransactionFifo fifo;
    std::atomic<bool> started{false};
    int written = 0;  // what the first pass after the bypass would read
    std::thread caller([&] {
        fifo.ExecuteAndWait([&] {
            started = true;
            std::this_thread::sleep_for(20ms);  // the bypass must not end meanwhile
            written = 1;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The work has to be under way before the bypass ends, or it would be queued with nobody to
    // drain it.
    while (!started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100us);
    ASSERT_TRUE(started);
    // Must not return before the bypassed work has ended; only then may this thread read the plain
    // int.
    fifo.SetBypassed(false);
    EXPECT_EQ(written, 1);
    caller.join();
}

TEST(SubrateTransactionFifoTest, StoppingTheLoopReleasesWaitingCallers)
{
    SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);  // "running", but nobody drains
    std::atomic<bool> ran{false};
    auto caller = std::async(std::launch::async, [&] { fifo.ExecuteAndWait([&] { ran = true; }); });
    // A count above 0 shows that the caller's work is in the queue and was not run inline.
    while (fifo.GetQueuedCount() == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(caller.wait_for(20ms), std::future_status::timeout);
    fifo.SetBypassed(true);
    EXPECT_EQ(caller.wait_for(5s), std::future_status::ready);
    // The queued work is carried out, not thrown away.
    EXPECT_TRUE(ran);
}

TEST(SubrateTransactionFifoTest, FullFifoMakesCallersWaitForRoom)
{
    SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);
    // 255 of the 260 callers get a place and 5 wait outside the queue.
    constexpr int kCallers = 260;  // more than the 255 that fit
    std::atomic<int> ran{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] { fifo.ExecuteAndWait([&] { ++ran; }); });
    while (fifo.GetQueuedCount() < SubrateTransactionFifo::kRingSize - 1)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(fifo.GetQueuedCount(), SubrateTransactionFifo::kRingSize - 1);
    EXPECT_EQ(ran, 0);
    // Repeated because the 5 left over can enter only after a pass has made room.
    while (ran < kCallers)
        fifo.RunQueuedTransactions();
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(ran, kCallers);
}

TEST(SubrateTransactionFifoTest, RunWhenDrainedWaitsUntilTheQueueIsTaken)
{
    SubrateTransactionFifo fifo;
    fifo.SetBypassed(false);
    std::atomic<bool> transactionRan{false};
    auto caller = std::async(std::launch::async, [&] { fifo.ExecuteAndWait([&] { transactionRan = true; }); });
    while (fifo.GetQueuedCount() == 0)
        std::this_thread::sleep_for(1ms);

    std::atomic<bool> drainedRan{false};
    bool sawTransaction = false;
    auto drained = std::async(std::launch::async, [&] {
        fifo.RunWhenDrained([&] {
            // Records whether the queued transaction came first; drainedRan is set last, as it
            // ends the loop below.
            sawTransaction = transactionRan;
            drainedRan = true;
        });
    });
    // Time for RunWhenDrained to start waiting; nobody drains yet, so its work must not run.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(drainedRan);
    while (!drainedRan)
        fifo.RunQueuedTransactions();
    // The thread that writes sawTransaction, a plain bool, must be finished before it is read.
    drained.get();
    caller.get();
    EXPECT_TRUE(sawTransaction);
    fifo.SetBypassed(true);
}

TEST(SubrateTransactionFifoTest, RunWhenDrainedBypassedRunsAtOnce)
{
    SubrateTransactionFifo fifo;
    std::thread::id ranOn;
    fifo.RunWhenDrained([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
} // namespace Quorvane
