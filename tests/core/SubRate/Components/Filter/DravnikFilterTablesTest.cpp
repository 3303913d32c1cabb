/*
 * Checks the filter's lookup tables against references held outside them: the stage column against
 * another filter's table, the saturation curve against its formula, the all-pass column against
 * listed values and its shape. The interleaved saturation segments are checked against the
 * saturation entries, so they rest on the test of that curve.
 */
#include "SubRate/Components/Filter/DravnikFilterTables.h"

#include <cmath>

#include <gtest/gtest.h>

#include "SubRate/Components/Filter/ZR90FilterTables.h"

namespace Quorvane {
namespace {

TEST(DravnikFilterTablesTest, StageColumnIsTheLowPassPreFilterTable)
{
    const DravnikFilterTables& tables = DravnikFilterTables::Get();
    const ZR90FilterTables& zr90 = ZR90FilterTables::Get();
    for (int i = 0; i < ZR90FilterTables::kPitchEntries; ++i)
        EXPECT_EQ(tables.stageCoefficient[i], zr90.lowPassPreFilter[i]) << i;
    // One entry past the pitch range repeats its neighbour, so a step from 128 to 129 is zero.
    EXPECT_EQ(tables.stageCoefficient[129], tables.stageCoefficient[128]);
    EXPECT_NEAR(tables.stageCoefficient[0], 0.998303, 2e-6);
    EXPECT_NEAR(tables.stageCoefficient[128], 0.176018, 2e-6);
}

// Each segment holds its entry and the float step to the next; the last one
// holds what the segment before it reaches with fraction 1.
TEST(DravnikFilterTablesTest, SaturationSegmentsHoldEachEntryAndItsStep)
{
    const DravnikFilterTables& tables = DravnikFilterTables::Get();
    constexpr int kLast = DravnikFilterTables::kSaturationEntries - 1;
    for (int i = 0; i < kLast; ++i) {
        ASSERT_EQ(tables.saturationSegments[2 * i], tables.saturation[i]) << i;
        ASSERT_EQ(tables.saturationSegments[2 * i + 1], tables.saturation[i + 1] - tables.saturation[i]) << i;
    }
    const float step = tables.saturation[kLast] - tables.saturation[kLast - 1];
    // Computed as entry plus 1.0f times step, because in float a + (b - a) can differ from b in
    // the last bit and the comparison is exact.
    EXPECT_EQ(tables.saturationSegments[2 * kLast], tables.saturation[kLast - 1] + 1.0f * step);
    EXPECT_EQ(tables.saturationSegments[2 * kLast + 1], 0.0f);
}

TEST(DravnikFilterTablesTest, AllPassColumnRowsAndShape)
{
    // The first three rows are not monotonic: the value falls from index 0 to 1 and rises again at
    // 2, which is why the loop below starts by comparing 3 with 2. Rows 128 and 129 are equal.
    const struct {
        int index;
        double value;
    } rows[] = {
        {0, -0.00046474},  {1, -0.0004987047}, {2, -0.0004790117}, {10, -0.0007570206}, {30, -0.002408351},
        {50, -0.007686788}, {60, -0.01378123},  {70, -0.02483413},  {80, -0.04518216},  {90, -0.08369766},
        {100, -0.1601611}, {110, -0.3211381},  {115, -0.460013},   {120, -0.6501081},  {125, -0.8679355},
        {127, -0.9419926}, {128, -0.9704076},  {129, -0.9704076},
    };
    const DravnikFilterTables& tables = DravnikFilterTables::Get();
    for (const auto& row : rows)
        EXPECT_NEAR(tables.allPassCoefficient[row.index], row.value, 1e-9 + 1e-6 * std::fabs(row.value))
            << row.index;
    // From index 2 on the filled column falls steadily; every entry stays
    // within the all-pass range.
    for (int i = 3; i <= 128; ++i)
        EXPECT_LT(tables.allPassCoefficient[i], tables.allPassCoefficient[i - 1]) << i;
    for (float b : tables.allPassCoefficient) {
        EXPECT_LT(b, 0.0f);
        EXPECT_GT(b, -1.0f);
    }
}

TEST(DravnikFilterTablesTest, SaturationRule)
{
    const DravnikFilterTables& tables = DravnikFilterTables::Get();
    EXPECT_EQ(tables.saturation[0], 1.0f);
    // Entry 0 is checked apart because the formula would be 0/0 there; its limit is 1. Entry 2000
    // has v = 1, which gives tanh(4) / 4, about 0.24983.
    for (int i = 1; i < DravnikFilterTables::kSaturationEntries; ++i) {
        const double v = i / 2000.0;
        EXPECT_NEAR(tables.saturation[i], std::tanh(4.0 * v) / (4.0 * v), 1.5e-6) << i;
    }
    EXPECT_NEAR(tables.saturation[2000], 0.2498327, 1.5e-6);
}

} // namespace
} // namespace Quorvane
