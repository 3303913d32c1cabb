/*
 * Checks when, in which order and on which thread posted closures run, for a bare TaskQueue and
 * for TaskQueueThread, which owns a thread to run them. The bare queue tests mostly call
 * RunPending by hand, so each round can be checked by itself. The thread tests post before Start,
 * while the owner runs and after Stop.
 */
#include "System/TaskQueue.h"
#include "System/TaskQueueThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

TEST(TaskQueueTest, PostsFromManyThreadsRunInOrderOnTheOwnerThread)
{
    TaskQueueThread<> owner("Engine BG Task");
    ASSERT_TRUE(owner.Start());

    constexpr int kProducers = 4;
    constexpr int kPosts = 200;
    std::mutex mutex;
    // One list for each producer, because order is checked within a producer; posts of different
    // producers may interleave.
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> wrongThread{0};
    std::atomic<int> done{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPosts; ++i)
                owner.Post([&, p, i] {
                    if (!owner.IsCurrentThread())
                        ++wrongThread;
                    std::lock_guard lock(mutex);
                    seen[p].push_back(i);
                    ++done;
                });
        });
    for (auto& producer : producers)
        producer.join();
    // Joining the producers ends the posting, not the work. The test waits until 4 * 200 = 800
    // closures have run before it stops the owner.
    while (done.load() < kProducers * kPosts)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(owner.Stop(5000));

    EXPECT_EQ(wrongThread.load(), 0);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kPosts));
        for (int i = 0; i < kPosts; ++i)
            EXPECT_EQ(seen[p][i], i);
    }
}

TEST(TaskQueueTest, AStoppedOwnerRunsOnlyFlaggedPostsOnTheCaller)
{
    // A new queue counts its owner as stopped until SetOwnerRunning says otherwise.
    TaskQueue queue;
    std::vector<int> order;
    queue.Post([&] { order.push_back(1); }, false);
    queue.Post([&] { order.push_back(2); }, true);  // owner stopped: runs now
    EXPECT_EQ(order, std::vector<int>{2});
    EXPECT_EQ(queue.GetPendingCount(), 1u);

    queue.SetOwnerRunning(true);
    queue.Post([&] { order.push_back(3); }, true);  // owner running: queued
    EXPECT_EQ(order, std::vector<int>{2});
    // Closures 1 and 3 were still waiting and run in posting order; 2 had run ahead of them.
    EXPECT_EQ(queue.RunPending(), 2);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
}

TEST(TaskQueueTest, ClosuresPostedWhileRunningWaitForTheNextRound)
{
    TaskQueue queue;
    std::vector<int> order;
    queue.Post([&] {
        order.push_back(1);
        // Goes to the next round, so a closure that keeps posting itself cannot keep one
        // RunPending call busy for ever.
        queue.Post([&] { order.push_back(2); });
    });
    EXPECT_EQ(queue.RunPending(), 1);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(queue.RunPending(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(TaskQueueTest, AThrowingClosureDoesNotLoseTheOthers)
{
    TaskQueue queue;
    int ran = 0;
    queue.Post([] { throw std::runtime_error("task failed"); });
    queue.Post([&] { ++ran; });
    ::testing::internal::CaptureStderr();
    // The closure that threw is counted too: two were taken, one raised ran.
    EXPECT_EQ(queue.RunPending(), 2);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, 1);
    EXPECT_NE(errors.find("ERROR: "), std::string::npos);
}

TEST(TaskQueueTest, WakeEndsAWaitWithoutWork)
{
    TaskQueue queue;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        queue.Wake();
    });
    // The queue is empty, so the wait ends through Wake and reports 0 closures.
    EXPECT_EQ(queue.WaitAndRunPending(-1), 0);
    waker.join();
}

TEST(TaskQueueTest, TheOwnerThreadRunsWhatWasQueuedBeforeItStops)
{
    TaskQueueThread<> owner("Queue owner");
    std::atomic<int> ran{0};
    owner.Post([&] { ++ran; });  // before Start: waits
    ASSERT_TRUE(owner.Start());
    EXPECT_TRUE(owner.Stop(5000));
    EXPECT_EQ(ran.load(), 1);
    owner.Post([&] { ran += 10; }, true);  // stopped owner, flagged: runs now
    // Read without any waiting: 1 + 10 is there because Post has run the closure before returning.
    EXPECT_EQ(ran.load(), 11);
}

} // namespace
} // namespace Quorvane
