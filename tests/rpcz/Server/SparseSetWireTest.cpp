/*
 * Checks how number sets travel as flat lists of start and end values, for 64-bit row ids and for
 * 32-bit indices. One table drives both round trips: the numbers are read into a SparseSet and
 * written back, and the result must be the set's sorted, merged boundaries. Two more tests cover
 * the widest index range and a large unsorted input.
 */
#include "rpcz/Server/SparseSetWire.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

// Pairs are half-open: {1, 4} holds 1, 2 and 3.
struct WireCase {
    std::string name;
    std::vector<std::int64_t> pairs;
    // The set's boundaries, as it is written back.
    std::vector<std::int64_t> written;
};

std::vector<WireCase> Cases()
{
    // In the touching case, 1-3 and 3-4 join to 1-4, and 9-9 holds nothing. 5-8 stays apart
    // because 4 is in neither range.
    return {
        {"empty field", {}, {}},
        {"one range", {1, 4}, {1, 4}},
        {"touching and empty pairs", {5, 8, 1, 3, 3, 4, 9, 9}, {1, 4, 5, 8}},
        {"reversed pair skipped", {8, 5}, {}},
        {"reversed among others", {1, 2, 9, 3, 4, 6}, {1, 2, 4, 6}},
        {"overlapping ranges merge", {1, 5, 3, 9, 2, 4}, {1, 9}},
        {"contained range", {0, 100, 10, 20}, {0, 100}},
        {"trailing odd value ignored", {1, 3, 7}, {1, 3}},
        {"single value ignored", {7}, {}},
        {"descending ranges sorted", {20, 22, 10, 12, 1, 2}, {1, 2, 10, 12, 20, 22}},
        {"negative values", {-5, -1, -1, 0}, {-5, 0}},
    };
}

TEST(SparseSetWireTest, RowIdSetsReadAndWriteAsTheTableSays)
{
    for (const WireCase& c : Cases()) {
        google::protobuf::RepeatedField<std::int64_t> field(c.pairs.begin(), c.pairs.end());
        const SparseSet<long> set = ReadRowIdSet(field);
        google::protobuf::RepeatedField<std::int64_t> out;
        out.Add(99);  // the writer empties the field first
        WriteRowIdSet(set, &out);
        EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.end()), c.written) << c.name;
    }
}

TEST(SparseSetWireTest, IndexSetsReadAndWriteAsTheTableSays)
{
    for (const WireCase& c : Cases()) {
        google::protobuf::RepeatedField<std::int32_t> field;
        // The table is shared with the 64-bit test, so its values must fit in 32 bits.
        for (std::int64_t value : c.pairs)
            field.Add(static_cast<std::int32_t>(value));
        const SparseSet<int> set = ReadIndexSet(field);
        google::protobuf::RepeatedField<std::int32_t> out;
        WriteIndexSet(set, &out);
        EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.end()), c.written) << c.name;
    }
}

TEST(SparseSetWireTest, ExtremeRangesStayWhole)
{
    google::protobuf::RepeatedField<std::int32_t> field;
    field.Add(0);
    field.Add(INT_MAX);
    const SparseSet<int> set = ReadIndexSet(field);
    // The end is excluded, so the set holds 0 to INT_MAX - 1, and the count just fits an int.
    EXPECT_EQ(set.Count(), INT_MAX);
    EXPECT_EQ(set.GetRangeCount(), 1u);
}

TEST(SparseSetWireTest, ManyPairsInAnyOrderReadInOnePass)
{
    // 200,000 disjoint pairs, last first: read by sorting, not pair by pair.
    google::protobuf::RepeatedField<std::int64_t> field;
    // Each pair holds the single id i * 3, with two ids free before the next, so none may merge.
    // The last pair added, 3-4, must come out first.
    for (std::int64_t i = 200000; i > 0; --i) {
        field.Add(i * 3);
        field.Add(i * 3 + 1);
    }
    const SparseSet<long> set = ReadRowIdSet(field);
    EXPECT_EQ(set.GetRangeCount(), 200000u);
    EXPECT_EQ(set.GetRange(0), SparseSet<long>::Range(3, 4));
}

} // namespace
} // namespace Quorvane
