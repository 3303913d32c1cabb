#include "rpcz/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "rpcz/sync_event.h"

namespace rpcz {
namespace internal {
namespace {

constexpr long kWaitMs = 10000;  // a generous bound for things that must happen

TEST(JobQueue, OneWorkerTakesTheJobsInTheOrderTheyCame) {
    job_queue<int> queue;
    for (int i = 0; i < 5; ++i) queue.push(int{i});
    std::vector<int> taken;
    for (int i = 0; i < 5; ++i) taken.push_back(queue.pop());
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.size(), 0u);
}

// Each case: the jobs pushed, as (lane, job), before any is taken; then the
// order one worker takes them in.
TEST(JobQueue, LanesTakeTurnsAndAnEmptyLaneGoesFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, int>> pushed;
        std::vector<int> taken;
    };
    const std::vector<Case> cases = {
        {"one lane: first in, first out", {{5, 1}, {5, 2}, {5, 3}}, {1, 2, 3}},
        {"two lanes take turns", {{5, 1}, {5, 2}, {5, 3}, {6, 4}, {6, 5}}, {1, 4, 2, 5, 3}},
        {"three lanes", {{5, 1}, {5, 2}, {6, 3}, {6, 4}, {0, 5}, {0, 6}}, {1, 3, 5, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job_queue<int> queue;
        for (const auto& [lane, job] : c.pushed) queue.push(int{job}, lane);
        std::vector<int> taken;
        while (queue.size() > 0) taken.push_back(queue.pop());
        EXPECT_EQ(taken, c.taken);
    }
}

// A client that waits for each answer is not held up by one with many
// requests queued: its lane's jobs had all been answered, so it takes the
// next turn. A lane with a job unanswered queues with the others.
TEST(JobQueue, ALaneWhoseJobsWereAnsweredTakesTheNextTurn) {
    job_queue<int> queue;
    for (int i = 1; i <= 5; ++i) queue.push(int{i}, 5);
    EXPECT_EQ(queue.pop(), 1);
    queue.push(9, 6);
    EXPECT_EQ(queue.pop(), 9);
    EXPECT_EQ(queue.pop(), 2);
    // 9 not answered yet: lane 6's next job takes its turn after lane 5's.
    queue.push(10, 6);
    EXPECT_EQ(queue.pop(), 3);
    EXPECT_EQ(queue.pop(), 10);
    // Both answered: lane 6 goes first again.
    queue.answered(6);
    queue.answered(6);
    queue.push(11, 6);
    EXPECT_EQ(queue.pop(), 11);
    EXPECT_EQ(queue.pop(), 4);
    EXPECT_EQ(queue.pop(), 5);
    EXPECT_EQ(queue.size(), 0u);
}

// Lanes with every job answered and none queued are forgotten; those with
// jobs under way are kept, up to a bound beyond which lanes without queued
// jobs are forgotten too (a job never answered does not keep its lane).
TEST(JobQueue, LanesAreKeptOnlyWhileTheyHoldOrAwaitJobs) {
    job_queue<int> queue;
    queue.push(1, 5);
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.lane_count(), 1u);  // 1 under way
    queue.answered(5);
    EXPECT_EQ(queue.lane_count(), 0u);
    queue.answered(5);  // a second answer: nothing to count
    EXPECT_EQ(queue.lane_count(), 0u);

    for (std::uint64_t lane = 1; lane <= 5000; ++lane) {
        queue.push(static_cast<int>(lane), lane);
        EXPECT_EQ(queue.pop(), static_cast<int>(lane));
    }
    EXPECT_LE(queue.lane_count(), 4096u);
    EXPECT_GT(queue.lane_count(), 0u);
}

TEST(JobQueue, FinalJobsComeAfterEveryLanesJobsEvenThosePushedLater) {
    job_queue<int> queue;
    queue.push(1, 5);
    queue.push_final(-1);
    queue.push_final(-2);
    queue.push(2, 6);
    queue.push(3);
    EXPECT_EQ(queue.size(), 5u);
    std::vector<int> taken;
    for (int i = 0; i < 5; ++i) taken.push_back(queue.pop());
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3, -1, -2}));
}

TEST(JobQueue, AWaitingWorkerTakesAJobPushedLater) {
    job_queue<int> queue;
    std::future<int> taken = std::async(std::launch::async, [&queue] { return queue.pop(); });
    queue.push(7);
    ASSERT_EQ(taken.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(taken.get(), 7);
}

// The job after one that blocks its worker runs on the other worker at
// once: it does not wait behind the busy one.
TEST(JobQueue, AJobNeverWaitsBehindABusyWorkerWhileAnotherIsFree) {
    job_queue<int> queue;
    sync_event first_started;
    sync_event release_first;
    sync_event second_done;
    const auto worker = [&] {
        for (;;) {
            const int job = queue.pop();
            if (job == 0) return;
            if (job == 1) {
                first_started.signal();
                release_first.wait();
            } else {
                second_done.signal();
            }
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    queue.push(1);
    ASSERT_TRUE(first_started.wait_for(kWaitMs));
    queue.push(2);
    // The first job still holds its worker.
    EXPECT_TRUE(second_done.wait_for(kWaitMs));
    release_first.signal();
    queue.push(0);
    queue.push(0);
    a.join();
    b.join();
}

TEST(JobQueue, ConcurrentPushersAndWorkersTakeEveryJobOnce) {
    constexpr int kPushers = 4;
    constexpr int kWorkers = 3;
    constexpr int kJobsEach = 2000;
    job_queue<int> queue;
    std::mutex mutex;
    std::multiset<int> taken;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (;;) {
                const int job = queue.pop();
                if (job < 0) return;
                std::lock_guard<std::mutex> lock(mutex);
                taken.insert(job);
            }
        });
    }
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p) {
        pushers.emplace_back([&queue, p] {
            for (int i = 0; i < kJobsEach; ++i) queue.push(p * kJobsEach + i);
        });
    }
    for (std::thread& pusher : pushers) pusher.join();
    for (int w = 0; w < kWorkers; ++w) queue.push(-1);
    for (std::thread& worker : workers) worker.join();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kPushers * kJobsEach));
    int expected = 0;
    for (const int job : taken) EXPECT_EQ(job, expected++);
}

}  // namespace
}  // namespace internal
}  // namespace rpcz
