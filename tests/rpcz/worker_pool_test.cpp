/*
 * Checks how the pool picks a worker: the one that became idle last goes first, and once no worker
 * is idle the choice goes round the list in order. Draining the idle stack with three picks is how
 * the tests get from the first rule to the second.
 */
#include "rpcz/worker_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rpcz {
namespace internal {
namespace {

// A newly added worker counts as idle, so the stack starts as A, B, C with C on top.
worker_pool ready_abc() {
    worker_pool pool;
    for (const char* w : {"A", "B", "C"}) pool.add_ready(w);
    return pool;
}

std::vector<std::string> choose(worker_pool& pool, int count) {
    std::vector<std::string> chosen;
    for (int i = 0; i < count; ++i) chosen.push_back(pool.choose());
    return chosen;
}

TEST(WorkerPool, LastReadyOrIdleWorkerGetsTheJob) {
    worker_pool pool = ready_abc();
    EXPECT_EQ(pool.choose(), "C");
    pool.mark_idle("C");
    EXPECT_EQ(pool.choose(), "C");
    EXPECT_EQ(pool.choose(), "B");
    pool.mark_idle("A");  // A is still on the stack: it moves to the top
    EXPECT_EQ(pool.idle_stack(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(pool.choose(), "A");
}

TEST(WorkerPool, RoundRobinInListOrderWhenNoneIsIdle) {
    worker_pool pool = ready_abc();
    choose(pool, 3);  // empties the idle stack
    EXPECT_EQ(choose(pool, 4), (std::vector<std::string>{"A", "B", "C", "A"}));
    // Four picks from index 0 use 0, 1, 2 and 0 again, which leaves 1 as the next.
    EXPECT_EQ(pool.round_robin_index(), 1u);
}

TEST(WorkerPool, RoundRobinStartsAgainAfterAWorkerLeaves) {
    worker_pool pool = ready_abc();
    choose(pool, 3);
    choose(pool, 2);  // A, B: the index stands on C
    EXPECT_FALSE(pool.remove("B"));
    // Removing B shortens the list to A and C and puts the index back to 0, so the next picks are
    // A, C, A.
    EXPECT_EQ(pool.round_robin_index(), 0u);
    EXPECT_EQ(choose(pool, 3), (std::vector<std::string>{"A", "C", "A"}));
    EXPECT_FALSE(pool.remove("A"));
    // Removing B and then A returned false while a worker was left; taking out the last one
    // returns true.
    EXPECT_TRUE(pool.remove("C"));
    EXPECT_TRUE(pool.empty());
}

TEST(WorkerPool, AWorkerIsIdleAtMostOnce) {
    worker_pool pool = ready_abc();
    choose(pool, 3);
    pool.mark_idle("B");
    pool.mark_idle("A");
    // B moves to the top instead of being entered twice: the stack goes from B, A to A, B.
    pool.mark_idle("B");
    pool.mark_idle("gone");  // not a worker: ignored
    EXPECT_EQ(pool.idle_stack(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace internal
}  // namespace rpcz
