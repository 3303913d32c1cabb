#include "System/ThreadBarrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

TEST(ThreadBarrierTest, NoThreadPassesARoundBeforeAllHaveArrived)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    ThreadBarrier barrier(kThreads);
    std::atomic<int> arrivals{0};
    std::atomic<bool> early{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                arrivals.fetch_add(1);
                barrier.Wait();
                // Everyone of this round has arrived, and nobody can start
                // the next round before the second barrier lets us all go.
                if (arrivals.load() != (round + 1) * kThreads)
                    early = true;
                barrier.Wait();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(arrivals.load(), kThreads * kRounds);
}

TEST(ThreadBarrierTest, ASingleThreadBarrierNeverBlocks)
{
    ThreadBarrier barrier(1);
    for (int i = 0; i < 10; ++i)
        barrier.Wait();
    EXPECT_EQ(barrier.GetCount(), 1);
}

} // namespace
} // namespace Quorvane
