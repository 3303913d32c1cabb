#include "rpcz/Server/SerialCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

TEST(SerialCallsTest, ACallWithNoneRunningRunsAtOnceOnTheCallersThread)
{
    SerialCalls calls;
    std::thread::id ranOn;
    calls.Run(1, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(calls.GetQueuedCount(), 0u);
}

// A call of `key` run on a thread of its own and held there until Release,
// noting each call's number and thread in the order they ran (Note makes
// such calls). The held one notes 0.
class HeldCall {
public:
    HeldCall(SerialCalls& calls, std::uint64_t key)
        : mThread([this, &calls, key] {
              calls.Run(key, [this] {
                  std::unique_lock<std::mutex> lock(mMutex);
                  mEntered = true;
                  mChanged.notify_all();
                  mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mReleased; });
                  NoteLocked(0);
              });
          })
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mEntered; });
    }
    ~HeldCall()
    {
        if (mThread.joinable()) {
            Release();
            mThread.join();
        }
    }

    std::function<void()> Note(int n)
    {
        return [this, n] {
            std::lock_guard<std::mutex> lock(mMutex);
            NoteLocked(n);
        };
    }
    std::vector<int> Order()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOrder;
    }
    // Lets the held call end and waits for its thread (which runs the
    // queued calls); returns that thread's id.
    std::thread::id ReleaseAndJoin()
    {
        const std::thread::id runner = mThread.get_id();
        Release();
        mThread.join();
        return runner;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThreads;
    }

private:
    void Release()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }
    void NoteLocked(int n)
    {
        mOrder.push_back(n);
        mThreads.push_back(std::this_thread::get_id());
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mReleased = false;
    std::vector<int> mOrder;
    std::vector<std::thread::id> mThreads;
    std::thread mThread;
};

// While one call runs, the calls that come return at once; the running
// thread then runs them in the order they came, and one that throws does not
// stop the others.
TEST(SerialCallsTest, CallsThatComeWhileOneRunsAreQueuedAndRunAfterItInOrder)
{
    SerialCalls calls;
    HeldCall held(calls, 1);
    calls.Run(1, held.Note(2));
    calls.Run(1, [] { throw std::runtime_error("a failing call"); });
    calls.Run(1, held.Note(3));
    EXPECT_EQ(calls.GetQueuedCount(), 3u);
    EXPECT_TRUE(held.Order().empty()) << "a queued call ran on its caller's thread";
    const std::thread::id runner = held.ReleaseAndJoin();
    EXPECT_EQ(held.Order(), (std::vector<int>{0, 2, 3}));
    for (const std::thread::id& thread : held.Threads())
        EXPECT_EQ(thread, runner);
    EXPECT_EQ(calls.GetQueuedCount(), 0u);

    // None runs now: the next runs at once here.
    std::thread::id ranOn;
    calls.Run(1, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// While one runs, a key's calls keep their order, keys with calls queued
// take turns, and a key with nothing queued or running goes first.
TEST(SerialCallsTest, KeysTakeTurnsAndOneWithNothingUnderWayGoesFirst)
{
    SerialCalls calls;
    HeldCall held(calls, 5);
    // Key 5 floods (its first call still runs); key 6 queues two; key 7,
    // with nothing under way, comes last and goes first.
    for (int n = 1; n <= 3; ++n)
        calls.Run(5, held.Note(n));
    calls.Run(6, held.Note(61));
    calls.Run(6, held.Note(62));
    calls.Run(7, held.Note(71));
    held.ReleaseAndJoin();
    // 5's queued calls came while its first ran: they take turns with 6's.
    EXPECT_EQ(held.Order(), (std::vector<int>{0, 61, 71, 1, 62, 2, 3}));
}

TEST(SerialCallsTest, CallsFromManyThreadsRunOneAtATimeEachOnce)
{
    SerialCalls calls;
    std::mutex mutex;
    int running = 0;
    int most = 0;
    int ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                calls.Run(1, [&] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        most = std::max(most, ++running);
                    }
                    std::this_thread::yield();
                    std::lock_guard<std::mutex> lock(mutex);
                    --running;
                    ++ran;
                });
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(ran, 2000);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(calls.GetQueuedCount(), 0u);
}

} // namespace
} // namespace Quorvane
