#include "rpcz/Server/SerialCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

// While one call runs, the calls that come return at once; the running
// thread then runs them in the order they came, and one that throws does not
// stop the others.
TEST(SerialCallsTest, CallsThatComeWhileOneRunsAreQueuedAndRunAfterItInOrder)
{
    SerialCalls calls;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread first([&] {
        calls.Run(1, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            order.push_back(1);
            threads.push_back(std::this_thread::get_id());
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    const auto later = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(n);
            threads.push_back(std::this_thread::get_id());
        };
    };
    calls.Run(1, later(2));
    calls.Run(1, [] { throw std::runtime_error("a failing call"); });
    calls.Run(1, later(3));
    EXPECT_EQ(calls.GetQueuedCount(), 3u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(order.empty()) << "a queued call ran on its caller's thread";
        release = true;
        changed.notify_all();
    }
    const std::thread::id runner = first.get_id();
    first.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (const std::thread::id& thread : threads)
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
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::vector<int> order;
    std::thread first([&] {
        calls.Run(5, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    const auto note = [&](int n) {
        return [&, n] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(n);
        };
    };
    // Key 5 floods (its first call still runs); key 6 queues two; key 7,
    // with nothing under way, comes last and goes first.
    for (int n = 1; n <= 3; ++n)
        calls.Run(5, note(n));
    calls.Run(6, note(61));
    calls.Run(6, note(62));
    calls.Run(7, note(71));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    first.join();
    // 5's queued calls came while its first ran: they take turns with 6's.
    EXPECT_EQ(order, (std::vector<int>{61, 71, 1, 62, 2, 3}));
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
