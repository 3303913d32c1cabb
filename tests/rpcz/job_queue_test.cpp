#include "rpcz/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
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
