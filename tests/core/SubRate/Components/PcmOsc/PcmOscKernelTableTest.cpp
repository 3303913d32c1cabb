/*
 * Checks the interpolation filter table that a sample player reads: a set of kernels, each with
 * five rows of eight taps for successive fractional positions. The tests read one shared instance.
 * They compare the plain rows with the rearranged and blend-ready copies, a few rows with given
 * numbers, and the kernels with one another by frequency response. The last test checks the
 * mapping from playback speed to kernel index.
 */
#include "SubRate/Components/PcmOsc/PcmOscKernelTable.h"

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using Table = PcmOscKernelTable;

TEST(PcmOscKernelTableTest, EveryRowHasUnityGainAndTheStatedSymmetry)
{
    const Table& table = Table::Get();
    for (int k = 0; k < Table::kInterpolators; ++k) {
        for (int r = 0; r < Table::kRows; ++r) {
            double sum = 0.0;
            for (int i = 0; i < Table::kTaps; ++i)
                sum += table.GetRow(k, r)[i];
            EXPECT_NEAR(sum, 1.0, 1e-6) << k << "/" << r;
            for (int i = 0; i < Table::kTaps / 2; ++i) {
                // The even-odd copy holds taps 0, 2, 4, 6 in its first four places and 1, 3, 5, 7
                // in the last four.
                EXPECT_EQ(table.GetEvenOddRow(k, r)[i], table.GetRow(k, r)[2 * i]);
                EXPECT_EQ(table.GetEvenOddRow(k, r)[4 + i], table.GetRow(k, r)[2 * i + 1]);
            }
        }
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(table.GetRow(k, r)[7], 0.0f);
        for (int i = 0; i < 7; ++i) {
            // Rows 2 and 3 mirror rows 1 and 0 over seven taps. Row 4 is row 0 moved one tap
            // later, so a blend from row 3 to row 4 ends where row 0 begins one frame on.
            EXPECT_EQ(table.GetRow(k, 2)[i], table.GetRow(k, 1)[6 - i]);
            EXPECT_EQ(table.GetRow(k, 3)[i], table.GetRow(k, 0)[6 - i]);
            EXPECT_EQ(table.GetRow(k, 4)[i + 1], table.GetRow(k, 0)[i]);
        }
        EXPECT_EQ(table.GetRow(k, 4)[0], 0.0f);
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < Table::kTaps; ++i) {
                EXPECT_EQ(table.GetBlendRow(k, r)[i], table.GetRow(k, r)[i]);
                // The second half holds the step to the next row, so a position t between rows is
                // row + t * step. Tap 3 of interpolator 0 goes from about 0.7484 to 0.9485, which
                // is 0.8484 halfway.
                EXPECT_EQ(table.GetBlendRow(k, r)[8 + i], table.GetRow(k, r + 1)[i] - table.GetRow(k, r)[i]);
                EXPECT_EQ(table.GetEvenOddBlendRow(k, r)[i], table.GetEvenOddRow(k, r)[i]);
                EXPECT_EQ(table.GetEvenOddBlendRow(k, r)[8 + i],
                          table.GetEvenOddRow(k, r + 1)[i] - table.GetEvenOddRow(k, r)[i]);
            }
    }
}

TEST(PcmOscKernelTableTest, TheGivenRowsAreKeptUpToTheirNormalisation)
{
    struct Case {
        int interpolator;
        int row;
        double taps[7];
    };
    const Case cases[] = {
        {0, 0, {0.019501, -0.099796, 0.435713, 0.748375, -0.126774, 0.02234, 0.00061}},
        {0, 1, {0.010346, -0.040773, 0.134617, 0.948515, -0.061098, 0.004883, 0.00351}},
        {15, 0, {0.017579, 0.126713, 0.309458, 0.340129, 0.172185, 0.033082, 0.000855}},
        // Printed with a sum of 1.000153.
        {15, 1, {0.008148, 0.087436, 0.268105, 0.356487, 0.22074, 0.056124, 0.003113}},
    };
    // The tolerance has to cover the division by the sum: 0.356487 / 1.000153 is 0.356432, about
    // 5.5e-5 away from the given tap.
    for (const Case& c : cases)
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(Table::Get().GetRow(c.interpolator, c.row)[i], c.taps[i], 6e-5)
                << c.interpolator << "/" << c.row << " tap " << i;
}

TEST(PcmOscKernelTableTest, HigherIndicesPassLessOfTheUpperBand)
{
    for (const double frequency : {0.5, 0.75, 0.9}) {
        double previous = 2.0;
        for (int k = 0; k < Table::kInterpolators; ++k) {
            std::complex<double> response = 0.0;
            // The frequency is a fraction of half the sample rate, so each tap turns the phase by
            // pi times that fraction.
            for (int i = 0; i < Table::kTaps; ++i)
                response += static_cast<double>(Table::Get().GetRow(k, 1)[i]) *
                            std::polar(1.0, -3.14159265358979 * frequency * i);
            EXPECT_LT(std::abs(response), previous) << "interpolator " << k << " at " << frequency;
            previous = std::abs(response);
        }
    }
}

TEST(PcmOscKernelTableTest, TheInterpolatorFollowsTheSpeed)
{
    struct Case {
        double speed;
        int interpolator;
    };
    // Below 1.0 the index is 0. From there each eighth of speed adds one: 1.5 gives 1 + 4 = 5, and
    // from 2.75 on the index stays at 15.
    const Case cases[] = {
        {0.0, 0}, {0.5, 0}, {0.999, 0}, {1.0, 1}, {1.124, 1}, {1.125, 2}, {1.5, 5},
        {2.0, 9}, {2.74, 14}, {2.75, 15}, {8.0, 15}, {15.99, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Table::SelectInterpolator(static_cast<unsigned>(c.speed * 67108864.0)), c.interpolator) << c.speed;
    EXPECT_EQ(Table::SelectInterpolator(0xFFFFFFFFu), 15);
}

} // namespace
} // namespace Quorvane
