/*
 * Checks a fixed-size pool of shuffled step orders. Acquire takes a free entry and fills it with a
 * permutation of a step range, drawing from the caller's seed and advancing it. Fill redoes that
 * in place, CopyEntry duplicates an order into another entry, and Release puts an entry back.
 * Entries are named by index, with -1 for none, and the tests follow the free count to show that
 * no entry is lost or handed out twice.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Context/Context.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Pool = RhythmicStepGeneratorStepListMapPool;

std::vector<int> OrderOf(const Pool& pool, int index)
{
    const auto& order = pool.GetEntry(index)->order;
    return std::vector<int>(order.begin(), order.end());
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, FillShufflesWithTheGeneratorOfTheSequences)
{
    // Orders and final seeds worked out by hand from the shuffle's rule.
    const struct {
        std::uint32_t seed;
        int start, end;
        std::vector<int> order;
        std::uint32_t seedAfter;
    } cases[] = {
        {0, 0, 1, {0, 1}, 2641306770u},
        {1, 0, 1, {1, 0}, 1372837771u},
        {12345, 0, 7, {0, 6, 7, 3, 4, 2, 1, 5}, 2493594497u},
        {99, 2, 9, {3, 5, 4, 2, 9, 8, 7, 6}, 91802987u},
        {0, 3, 3, {3}, 907633515u},
    };
    Pool pool;
    for (const auto& c : cases) {
        // Acquire advances the seed it is given, so each case works on a copy of its row's value.
        std::uint32_t seed = c.seed;
        const int index = pool.Acquire(seed, c.start, c.end);
        ASSERT_GE(index, 0);
        EXPECT_EQ(OrderOf(pool, index), c.order) << c.seed;
        EXPECT_EQ(seed, c.seedAfter) << c.seed;
        EXPECT_EQ(pool.GetEntry(index)->start, c.start);
        EXPECT_EQ(pool.GetEntry(index)->end, c.end);
        EXPECT_EQ(pool.GetEntry(index)->index, index);
    }
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, ASwapPartnerNeverReachesTheCount)
{
    Pool pool;
    std::set<std::vector<int>> seen;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        std::uint32_t s = seed;
        const int index = pool.Acquire(s, 5, 6);
        const std::vector<int> order = OrderOf(pool, index);
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{5, 6}));
        seen.insert(order);
        pool.Release(index);
    }
    // Both orders of the pair, 5 6 and 6 5, have to turn up among the 200 seeds.
    EXPECT_EQ(seen.size(), 2u);
    // 64 steps stay a permutation; longer ranges are cut to 64.
    std::uint32_t seed = 77;
    const int full = pool.Acquire(seed, 0, 63);
    const std::vector<int> order = OrderOf(pool, full);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 64u);
    // Steps 0 to 99 would make 100 of them; the refill in place keeps 64.
    pool.Fill(seed, full, 0, 99);
    EXPECT_EQ(pool.GetEntry(full)->order.size(), 64u);
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, AcquireTakesTheMostRecentlyFreedUntilNoneIsLeft)
{
    Pool pool;
    std::uint32_t seed = 5;
    EXPECT_EQ(pool.GetFreeCount(), Pool::kEntryCount);
    std::set<int> taken;
    for (int i = 0; i < Pool::kEntryCount; ++i)
        taken.insert(pool.Acquire(seed, 0, 3));
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(Pool::kEntryCount));
    EXPECT_EQ(*taken.begin(), 0);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    const std::uint32_t before = seed;
    // An empty pool answers -1 without drawing from the seed, so a failed Acquire does not shift
    // later shuffles.
    EXPECT_EQ(pool.Acquire(seed, 0, 3), -1);
    EXPECT_EQ(seed, before);
    pool.Release(17);
    pool.Release(200);
    // 17 went back first and 200 last, so 200 comes out first.
    EXPECT_EQ(pool.Acquire(seed, 0, 3), 200);
    EXPECT_EQ(pool.Acquire(seed, 0, 3), 17);
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, ReleasingAnEntryThatIsNotHandedOutDoesNothing)
{
    Pool pool;
    std::uint32_t seed = 5;
    const int index = pool.Acquire(seed, 0, 3);
    pool.Release(index);
    const int free = pool.GetFreeCount();
    // In turn: an entry already free, an index below the range, the first one past it and one far
    // beyond.
    for (int bad : {index, -1, Pool::kEntryCount, 1000})
        pool.Release(bad);
    EXPECT_EQ(pool.GetFreeCount(), free);
    // The entry is handed out once, not twice.
    const int first = pool.Acquire(seed, 0, 3);
    // Had the second Release put the index on the free list again, this call would return it once
    // more.
    const int second = pool.Acquire(seed, 0, 3);
    EXPECT_EQ(first, index);
    EXPECT_NE(second, first);
    pool.Fill(seed, -1, 0, 3);  // nothing
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, CopyEntryGivesTheCopyAnEntryOfItsOwn)
{
    Pool pool;
    std::uint32_t seed = 12345;
    const int source = pool.Acquire(seed, 0, 7);
    // A target of -1 holds no entry yet, so the copy takes a fresh one; further down, a target
    // that has one keeps its index.
    const int copy = pool.CopyEntry(-1, source);
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, source);
    EXPECT_EQ(OrderOf(pool, copy), OrderOf(pool, source));
    EXPECT_EQ(pool.CopyEntry(copy, source), copy);
    // A source without an entry releases the target.
    const int free = pool.GetFreeCount();
    EXPECT_EQ(pool.CopyEntry(copy, -1), -1);
    EXPECT_EQ(pool.GetFreeCount(), free + 1);
    EXPECT_FALSE(pool.IsInUse(copy));
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, TheContextOwnsOnePool)
{
    Context context;
    EXPECT_EQ(Pool::Find(context), nullptr);
    Pool& pool = Pool::Install(context);
    EXPECT_EQ(&Pool::Install(context), &pool);
    EXPECT_EQ(Pool::Find(context), &pool);
}

TEST(RhythmicStepGeneratorStepListMapPoolTest, AcquireFillAndReleaseAllocateNothing)
{
    Pool pool;
    std::uint32_t seed = 9;
    std::uint64_t allocations = 0;
    {
        Testing::AllocationCountingScope counting;
        for (int round = 0; round < 3; ++round) {
            int held[Pool::kEntryCount];
            for (int& index : held)
                index = pool.Acquire(seed, 0, 63);
            // The pool is empty by now, so the failing path is counted as well.
            pool.Acquire(seed, 0, 63);
            for (int index : held) {
                pool.Fill(seed, index, 3, 40);
                // In the first turn source and target are the same entry; in later turns held[0]
                // has already been released.
                pool.CopyEntry(index, held[0]);
                pool.Release(index);
                pool.Release(index);
            }
        }
        // Read inside the scope, ahead of the expectations, whose own allocations must not count.
        allocations = counting.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(pool.GetFreeCount(), Pool::kEntryCount);
}

} // namespace
} // namespace Quorvane
