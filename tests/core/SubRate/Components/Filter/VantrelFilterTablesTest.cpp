/*
 * Checks the resampling tables: the sum of each phase and its reciprocal, the decimator's
 * normalisation, the mirror symmetry between phases, and two single taps.
 */
#include "SubRate/Components/Filter/VantrelFilterTables.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(VantrelFilterTablesTest, PhaseSumsAndDecimatorNormalisation)
{
    const VantrelFilterTables& tables = VantrelFilterTables::Get();
    const double sums[4] = {0.999998157, 0.999970155, 0.999970155, 0.999998157};
    for (int k = 0; k < VantrelFilterTables::kPhases; ++k) {
        EXPECT_NEAR(tables.phaseSum[k], sums[k], 2e-7) << k;
        EXPECT_NEAR(tables.phaseSumReciprocal[k] * tables.phaseSum[k], 1.0, 1e-7) << k;
    }
    // The mirrored pairs add up to about 1.9999366, so n is about 0.2500079, just above a quarter
    // because each sum falls slightly short of 1.
    const double n = 1.0 / (2.0 * (sums[0] * sums[3] + sums[1] * sums[2]));
    EXPECT_NEAR(tables.decimatorNormalisation, n, 1e-7);
    // Phase 3 is phase 0 reversed, phase 2 phase 1 reversed.
    for (int j = 0; j < VantrelFilterTables::kTaps; ++j) {
        EXPECT_EQ(tables.taps[3][j], tables.taps[0][7 - j]);
        EXPECT_EQ(tables.taps[2][j], tables.taps[1][7 - j]);
    }
    EXPECT_FLOAT_EQ(tables.taps[0][4], 0.969696403f);
    EXPECT_FLOAT_EQ(tables.taps[1][3], 0.415590793f);
}

} // namespace
} // namespace Quorvane
