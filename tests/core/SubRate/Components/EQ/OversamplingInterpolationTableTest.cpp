/*
 * Pins a symmetric interpolation filter table by sample taps, its mirror symmetry and its sum,
 * then checks the copy that repeats the taps for each lane.
 */
#include "SubRate/Components/EQ/OversamplingInterpolationTable.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using namespace OversamplingInterpolationTable;

TEST(OversamplingInterpolationTableTest, FirstHalfSymmetryAndSum)
{
    const std::array<float, kTapCount>& taps = GetTaps();
    EXPECT_EQ(taps[0], -0.00259865425f);
    EXPECT_EQ(taps[3], -0.0215391722f);
    EXPECT_EQ(taps[7], 0.482349813f);
    float sum = 0.0f;
    for (int i = 0; i < kTapCount; ++i) {
        EXPECT_EQ(taps[i], taps[kTapCount - 1 - i]) << i;
        sum += taps[i];
    }
    // The taps add up to about 2, not 1, so rescaling the table would change the level of whatever
    // uses it.
    EXPECT_NEAR(sum, 2.0046f, 1e-4f);
}

TEST(OversamplingInterpolationTableTest, EachTapIsStoredOncePerLane)
{
    const std::array<float, kTapCount * kLaneCount>& laneTaps = GetLaneTaps();
    for (int i = 0; i < kTapCount; ++i) {
        // Lanes are interleaved: tap 3 sits at 6 and 7.
        EXPECT_EQ(laneTaps[2 * i], GetTaps()[i]);
        EXPECT_EQ(laneTaps[2 * i + 1], GetTaps()[i]);
    }
}

} // namespace
} // namespace Quorvane
