/*
 * Tests SparseSet, which keeps ids as sorted boundaries that alternate between a start and an end
 * not included. Build cases replay a list of additions and removals on a set of long and a set of
 * int and expect the same boundaries and count from both. Further tests cover the reading methods
 * and the largest value of the type. The normal form being checked has no empty intervals and none
 * that touch or overlap.
 */
#include "Database/SparseSet.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace Quorvane {
namespace {

enum class Kind { Add, AddRange, Remove, RemoveRange };

// Add and Remove use only first; their last is 0 and is ignored by Apply.
struct Step {
    Kind kind;
    long first;
    long last;
};

struct BuildCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<long> boundaries;
    std::int64_t count;
};

Step Add(long id) { return {Kind::Add, id, 0}; }
Step AddRange(long first, long last) { return {Kind::AddRange, first, last}; }
Step Remove(long id) { return {Kind::Remove, id, 0}; }
Step RemoveRange(long first, long last) { return {Kind::RemoveRange, first, last}; }

// Replays the steps in order on an empty set. Values are cast to T, so a case that is also run
// with int must stay within the int range.
template <class T>
SparseSet<T> Apply(const std::vector<Step>& steps)
{
    SparseSet<T> set;
    for (const Step& step : steps) {
        const T first = static_cast<T>(step.first);
        const T last = static_cast<T>(step.last);
        switch (step.kind) {
        case Kind::Add: set.Add(first); break;
        case Kind::AddRange: set.AddRange(first, last); break;
        case Kind::Remove: set.Remove(first); break;
        case Kind::RemoveRange: set.RemoveRange(first, last); break;
        }
    }
    return set;
}

// Copies to long so that both element types compare with one expected list. The two iterators come
// from separate calls, so GetBoundaries has to return a reference to one and the same container.
template <class T>
std::vector<long> BoundariesOf(const SparseSet<T>& set)
{
    return std::vector<long>(set.GetBoundaries().begin(), set.GetBoundaries().end());
}

class SparseSetBuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(SparseSetBuildTest, KeepsNormalFormForRowIdsAndViewIndexes)
{
    const BuildCase& c = GetParam();
    const SparseSet<long> ids = Apply<long>(c.steps);
    const SparseSet<int> indexes = Apply<int>(c.steps);
    EXPECT_EQ(BoundariesOf(ids), c.boundaries) << c.name;
    EXPECT_EQ(BoundariesOf(indexes), c.boundaries) << c.name;
    EXPECT_EQ(ids.Count(), c.count) << c.name;
    EXPECT_EQ(indexes.Count(), c.count) << c.name;
}

// Adding 5, 7 and 6 closes the gap and gives 5, 8. Removing 2 to 10 from 1-3, 5-7 and 9-11 trims
// the outer two and drops the middle one, which leaves 1, 2 and 10, 11, or two ids. Reversed or
// empty ranges change nothing, and a removal that only touches an interval's edge leaves it whole.
INSTANTIATE_TEST_SUITE_P(Cases, SparseSetBuildTest,
    testing::Values(BuildCase{"single ids merge", {Add(5), Add(7), Add(6)}, {5, 8}, 3},
        BuildCase{"removal splits a range", {Add(5), Add(7), Add(6), RemoveRange(6, 7)}, {5, 6, 7, 8}, 2},
        BuildCase{"single removal splits", {AddRange(1, 10), Remove(5)}, {1, 5, 6, 10}, 8},
        BuildCase{"empty range adds nothing", {AddRange(3, 3)}, {}, 0},
        BuildCase{"reversed ranges change nothing", {AddRange(5, 8), AddRange(9, 4), RemoveRange(9, 4), RemoveRange(7, 7)},
            {5, 8}, 3},
        BuildCase{"adjacent ranges merge", {AddRange(3, 5), AddRange(1, 3), AddRange(5, 6)}, {1, 6}, 5},
        BuildCase{"a range bridges intervals", {AddRange(1, 3), AddRange(5, 7), AddRange(2, 6)}, {1, 7}, 6},
        BuildCase{"a range swallows intervals", {Add(1), Add(4), Add(7), AddRange(0, 9)}, {0, 9}, 9},
        BuildCase{"an id already inside", {AddRange(1, 5), Add(3), Add(1), Add(4)}, {1, 5}, 4},
        BuildCase{"removal covering all empties", {AddRange(1, 3), AddRange(5, 7), RemoveRange(0, 100)}, {}, 0},
        BuildCase{"removal of exactly the set", {AddRange(1, 3), RemoveRange(1, 3)}, {}, 0},
        BuildCase{"removal in a gap", {AddRange(1, 3), AddRange(5, 7), RemoveRange(3, 5)}, {1, 3, 5, 7}, 4},
        BuildCase{"removal outside", {AddRange(5, 7), RemoveRange(0, 5), RemoveRange(7, 9), Remove(4)}, {5, 7}, 2},
        BuildCase{"removal of a start", {AddRange(1, 10), RemoveRange(-5, 4)}, {4, 10}, 6},
        BuildCase{"removal of an end", {AddRange(1, 10), RemoveRange(7, 10)}, {1, 7}, 6},
        BuildCase{"removal past the end", {AddRange(1, 10), RemoveRange(8, 20)}, {1, 8}, 7},
        BuildCase{"removal across intervals", {AddRange(1, 3), AddRange(5, 7), AddRange(9, 11), RemoveRange(2, 10)},
            {1, 2, 10, 11}, 2},
        BuildCase{"negative ids", {Add(-3), Add(-2), Add(0)}, {-3, -1, 0, 1}, 3},
        BuildCase{"removal then refill", {AddRange(1, 10), RemoveRange(3, 6), AddRange(3, 6)}, {1, 10}, 9}));

TEST(SparseSetTest, ReadsIntervalsAndIds)
{
    SparseSet<long> set;
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.GetCount(), 0);
    // An index that names no interval gives the pair (0, 0), on an empty set as well as for -1 and
    // 3 below.
    EXPECT_EQ(set.GetRange(0), (std::pair<long, long>(0, 0)));
    set.AddRange(10, 13);
    set.Add(20);
    // Lies beyond 32 bits, so any narrowing to int along the way would show.
    set.AddRange(5000000000L, 5000000002L);

    EXPECT_FALSE(set.IsEmpty());
    // 10 to 12 are three ids, 20 is one and the last range holds two.
    EXPECT_EQ(set.Count(), 6);
    ASSERT_EQ(set.GetRangeCount(), 3u);
    EXPECT_EQ(set.GetRange(1), (std::pair<long, long>(20, 21)));
    EXPECT_EQ(set.GetRange(2), (std::pair<long, long>(5000000000L, 5000000002L)));
    EXPECT_EQ(set.GetRange(-1), (std::pair<long, long>(0, 0)));
    EXPECT_EQ(set.GetRange(3), (std::pair<long, long>(0, 0)));
    EXPECT_EQ(set.GetRanges(), (std::vector<std::pair<long, long>>{{10, 13}, {20, 21}, {5000000000L, 5000000002L}}));

    std::vector<long> ids;
    set.ForEachId([&](long id) { ids.push_back(id); });
    EXPECT_EQ(ids, (std::vector<long>{10, 11, 12, 20, 5000000000L, 5000000001L}));

    for (const long id : {10L, 12L, 20L, 5000000001L})
        EXPECT_TRUE(set.Contains(id)) << id;
    // Includes the ends 13, 21 and 5000000002, which are boundaries but not members.
    for (const long id : {9L, 13L, 19L, 21L, 5000000002L, -1L})
        EXPECT_FALSE(set.Contains(id)) << id;

    SparseSet<long> copy = set;
    EXPECT_EQ(copy, set);
    // Changes the copy only; it must not share its boundaries with the original.
    copy.Remove(11);
    EXPECT_NE(copy, set);
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.Count(), 0);
}

TEST(SparseSetTest, LargestValueIsRefusedWithoutOverflow)
{
    constexpr long kMax = std::numeric_limits<long>::max();
    SparseSet<long> set;
    // The end is not included, so kMax may serve as an end but cannot be a member: holding it
    // would need the end kMax + 1, which overflows.
    set.AddRange(kMax - 2, kMax);
    testing::internal::CaptureStderr();
    set.Add(kMax);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // captured output begins with "ERROR: ".
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u);
    // Removing the largest value needs the same impossible end and must leave the set unchanged.
    set.Remove(kMax);
    EXPECT_EQ(set.GetBoundaries(), (std::vector<long>{kMax - 2, kMax}));
    EXPECT_FALSE(set.Contains(kMax));

    SparseSet<long> wide;
    // This range holds 2^64 - 1 ids, more than a signed 64-bit count can express, so Count stops
    // at the largest value.
    wide.AddRange(std::numeric_limits<long>::min(), kMax);
    EXPECT_EQ(wide.Count(), std::numeric_limits<std::int64_t>::max());

    SparseSet<int> indexes;
    // Just fits: 0 up to but not including 2147483647 is exactly 2147483647 ids, counted in 64
    // bits although the set holds int.
    indexes.AddRange(0, std::numeric_limits<int>::max());
    EXPECT_EQ(indexes.Count(), std::int64_t(std::numeric_limits<int>::max()));
}

} // namespace
} // namespace Quorvane
