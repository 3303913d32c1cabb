/*
 * Checks that building a set with AppendRange gives the same boundaries as AddRange, for ranges
 * that arrive in order, overlap, are empty or come late.
 */
#include "Database/SparseSet.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Quorvane {
namespace {

// AppendRange gives the set AddRange gives, whatever the order of the ranges.
TEST(SparseSetAppendRangeTest, AppendingGivesTheSetThatAddingGives)
{
    struct Case {
        std::string name;
        std::vector<std::pair<long, long>> ranges;
        std::vector<long> boundaries;
    };
    // Ranges exclude their end, and boundaries alternate start and end. {1, 3} and {3, 4} meet at
    // 3 and become 1, 4. In the last case {1, 2} arrives late, and {11, 15} still extends 10 to 12
    // into 10 to 15.
    const std::vector<Case> cases = {
        {"ascending disjoint", {{1, 3}, {5, 8}}, {1, 3, 5, 8}},
        {"touching merge", {{1, 3}, {3, 4}}, {1, 4}},
        {"overlapping merge", {{1, 5}, {2, 9}}, {1, 9}},
        {"contained", {{1, 10}, {2, 3}}, {1, 10}},
        {"same start", {{4, 6}, {4, 5}}, {4, 6}},
        {"empty skipped", {{4, 4}, {7, 5}}, {}},
        {"out of order falls back", {{10, 12}, {1, 2}, {11, 15}}, {1, 2, 10, 15}},
    };
    for (const Case& c : cases) {
        SparseSet<long> appended;
        SparseSet<long> added;
        for (const auto& [first, last] : c.ranges) {
            appended.AppendRange(first, last);
            added.AddRange(first, last);
        }
        EXPECT_EQ(appended.GetBoundaries(), c.boundaries) << c.name;
        EXPECT_EQ(appended, added) << c.name;
    }
}

} // namespace
} // namespace Quorvane
