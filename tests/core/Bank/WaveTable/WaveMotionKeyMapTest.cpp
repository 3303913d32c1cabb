/*
 * Checks a map that files sample indexes under a list, a key and a value. A table of single
 * inserts probes the edges of the ranges, and one longer run on a single key covers order, repeats
 * and clearing. Each test starts from an empty map, so the counts show what was stored.
 */
#include "Bank/WaveTable/WaveMotionKeyMap.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using List = WaveMotionKeyMap::List;

struct InsertCase {
    const char* what;
    int sampleIndex;
    int key;
    int value;
    bool accepted;
};

class WaveMotionKeyMapInsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(WaveMotionKeyMapInsertTest, RefusesIndexesKeysAndValuesOutOfRange)
{
    const InsertCase& test = GetParam();
    WaveMotionKeyMap map;
    EXPECT_EQ(map.Insert(List::kListA, test.sampleIndex, test.key, test.value, true), test.accepted) << test.what;
    // A refused insert must leave no trace: besides returning false it keeps the item total and
    // the key count at 0.
    EXPECT_EQ(map.GetTotalItemCount(), test.accepted ? 1 : 0) << test.what;
    EXPECT_EQ(map.GetKeyCount(List::kListA), test.accepted ? 1 : 0) << test.what;
    EXPECT_EQ(map.GetKeyCount(List::kListB), 0) << test.what;
}

// Keys run from 0 to 127 but values from 1 to 127, so 0 is accepted as a key and refused as a
// value.
INSTANTIATE_TEST_SUITE_P(Cases, WaveMotionKeyMapInsertTest,
    ::testing::Values(InsertCase{"in range", 0, 60, 64, true}, InsertCase{"lowest key and value", 0, 0, 1, true},
        InsertCase{"highest key and value", 9, 127, 127, true}, InsertCase{"negative index", -1, 60, 64, false},
        InsertCase{"key 128", 0, 128, 64, false}, InsertCase{"negative key", 0, -1, 64, false},
        InsertCase{"value 0", 0, 60, 0, false}, InsertCase{"value 128", 0, 60, 128, false}));

TEST(WaveMotionKeyMapTest, ItemsAreSortedByValueAndARepeatedValueOnlyTakesTheNewFlag)
{
    WaveMotionKeyMap map;
    EXPECT_TRUE(map.Insert(List::kListB, 4, 60, 90, true));
    EXPECT_TRUE(map.Insert(List::kListB, 5, 60, 30, false));
    EXPECT_TRUE(map.Insert(List::kListB, 6, 60, 127, true));
    // The flag is set on 90 and 127 but not on 30, which gives 2; the repeated 90 below clears one
    // and leaves 1.
    EXPECT_EQ(map.GetFlaggedCount(List::kListB, 60), 2);
    // Same value again: the index stays, only the flag changes.
    EXPECT_TRUE(map.Insert(List::kListB, 7, 60, 90, false));
    const auto& items = map.GetItems(List::kListB, 60);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].value, 30);
    EXPECT_EQ(items[1].value, 90);
    EXPECT_EQ(items[1].sampleIndex, 4);
    EXPECT_FALSE(items[1].flag);
    EXPECT_EQ(items[2].value, 127);
    EXPECT_EQ(map.GetFlaggedCount(List::kListB, 60), 1);
    EXPECT_EQ(map.GetTotalItemCount(), 3);
    EXPECT_TRUE(map.GetItems(List::kListA, 60).empty());
    // Key 128 is out of range, and asking for it gives an empty list.
    EXPECT_TRUE(map.GetItems(List::kListB, 128).empty());

    map.Clear();
    EXPECT_EQ(map.GetTotalItemCount(), 0);
    EXPECT_EQ(map.GetKeyCount(List::kListB), 0);
    EXPECT_EQ(map.GetFlaggedCount(List::kListB, 60), 0);
}

} // namespace
} // namespace Quorvane
