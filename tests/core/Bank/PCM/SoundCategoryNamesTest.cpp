/*
 * Pins the category and sub-category name lookup: how many sub-categories each category has, which
 * names come back, and what out-of-range numbers give.
 */
#include "Bank/PCM/SoundCategoryNames.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(SoundCategoryNamesTest, SubCategoryCounts)
{
    EXPECT_EQ(GetSubCategoryCount(0), 4);
    EXPECT_EQ(GetSubCategoryCount(1), 3);
    EXPECT_EQ(GetSubCategoryCount(15), 3);
    EXPECT_EQ(GetSubCategoryCount(16), 0);
    EXPECT_EQ(GetSubCategoryCount(17), 0);
    EXPECT_EQ(GetSubCategoryCount(-1), 0);
}

TEST(SoundCategoryNamesTest, NamesAndUserFallbacks)
{
    EXPECT_EQ(GetCategoryName(15), "Drums");
    EXPECT_EQ(GetCategoryName(0), "Keyboard");
    EXPECT_EQ(GetCategoryName(16), "User 16");
    EXPECT_EQ(GetCategoryName(-3), "User -3");
    EXPECT_EQ(GetSubCategoryName(3, 0), "Ensemble");
    EXPECT_EQ(GetSubCategoryName(5, 0), "Ensemble");
    EXPECT_EQ(GetSubCategoryName(0, 3), "Clav/Harpsi");
    // Category 0 has four sub-categories, so index 4 is one past the end. The fallback text
    // carries the category number, not the index.
    EXPECT_EQ(GetSubCategoryName(0, 4), "User 0");
    EXPECT_EQ(GetSubCategoryName(17, 0), "User 17");
    EXPECT_EQ(GetSubCategoryName(2, 8), "User 2");
}

TEST(SoundCategoryNamesTest, EveryListedPairHasNames)
{
    int pairs = 0;
    // Searching backwards from position 0 matches only a prefix, so a fallback name is caught but
    // "User " further inside a name would not be.
    for (int category = 0; category < 16; ++category)
        for (int index = 0; index < GetSubCategoryCount(category); ++index, ++pairs)
            EXPECT_EQ(GetSubCategoryName(category, index).rfind("User ", 0), std::string::npos);
    EXPECT_EQ(pairs, 39);
}

} // namespace
} // namespace Quorvane
