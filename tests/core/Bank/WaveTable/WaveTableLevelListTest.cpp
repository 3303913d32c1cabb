/*
 * Checks the harmonic limit and the ratio of each level.
 */
#include "Bank/WaveTable/WaveTableLevelList.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(WaveTableLevelListTest, TwentyLevelsHalfAnOctaveApartDownToTheFundamental)
{
    // Each entry is 1024 / 2^(i/2) rounded to the nearest integer: level 15 gives 5.66, so 6. The
    // ratio uses the rounded limit.
    constexpr int kExpected[WaveTableLevelList::kLevelCount] = {
        1024, 724, 512, 362, 256, 181, 128, 91, 64, 45, 32, 23, 16, 11, 8, 6, 4, 3, 2, 1};
    const WaveTableLevelList levels;
    for (int i = 0; i < WaveTableLevelList::kLevelCount; ++i) {
        EXPECT_EQ(levels.GetHighestHarmonic(i), kExpected[i]) << i;
        EXPECT_FLOAT_EQ(levels.GetRatio(i), 1024.0f / kExpected[i]) << i;
    }
}

} // namespace
} // namespace Quorvane
