#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "Parameter/Catalogue/StoredShapeCurves.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"

namespace Quorvane {
namespace ShapeAndPeakTablesTests {

TEST(PeakLevelTableTest, StatedPoints)
{
    const PeakLevelTable& table = GetPeakLevelTable();
    const struct {
        int index;
        int level;
    } points[] = {{0, -8400},    {1, -7827},    {2, -7225},
                  {4096, -602},  {8192, 0},     {16384, 602},
                  // 9.5349999 dB: a hundredth below the half.
                  {24555, 953},  {32767, 1200}};
    for (const auto& p : points)
        EXPECT_EQ(table[static_cast<std::size_t>(p.index)], p.level) << p.index;
    for (std::size_t i = 1; i < table.size(); ++i)
        ASSERT_LE(table[i - 1], table[i]) << i;
}

TEST(ShapeTablesTest, StatedPoints)
{
    const ShapeTables& t = GetShapeTables();
    EXPECT_FLOAT_EQ(t[1][180], 1.0f);
    EXPECT_FLOAT_EQ(t[1][359], 1.0f / 180.0f);
    EXPECT_FLOAT_EQ(t[2][0], 0.0f);
    EXPECT_FLOAT_EQ(t[2][90], 1.0f);
    EXPECT_FLOAT_EQ(t[3][0], 1.0f);
    EXPECT_FLOAT_EQ(t[4][359], 1.0f);
    for (int p = 0; p < kShapePoints; ++p) {
        EXPECT_EQ(t[0][p], 1.0f);
        EXPECT_EQ(t[55][p], 0.0f);
    }
    // The drawn rows stay unipolar.
    for (int row = 5; row <= 54; ++row)
        for (int p = 0; p < kShapePoints; ++p)
            ASSERT_TRUE(t[row][p] >= 0.0f && t[row][p] <= 1.0f) << row << " " << p;
}

// The drawn rows are the stored curves of their shapes' enumerators, with
// the character their turning points give them.
TEST(ShapeTablesTest, DrawnRowsFollowTheirTurningPoints)
{
    const ShapeTables& t = GetShapeTables();
    EXPECT_EQ(t[5], (std::to_array(kStoredShapeCurves[StoredShapeCurveIndex(20)])));  // "Exp Down"
    EXPECT_EQ(t[9], (std::to_array(kStoredShapeCurves[0])));                            // "25% Pulse Long"
    EXPECT_EQ(t[54], (std::to_array(kStoredShapeCurves[kStoredShapeCurveCount - 1])));  // "4x Tri"
    EXPECT_EQ(StoredShapeCurveIndex(26), -1);
    EXPECT_EQ(StoredShapeCurveIndex(99), -1);

    // "50% Pulse Long": held at 1 to 103 degrees, then falling to 0.
    for (int p = 0; p <= 103; ++p)
        ASSERT_EQ(t[11][p], 1.0f) << p;
    for (int p = 103; p < 359; ++p)
        ASSERT_GE(t[11][p], t[11][p + 1]) << p;
    EXPECT_EQ(t[11][359], 0.0f);
    // "Log Up": its maximum 1.00 at 353 degrees, then the drop to 0.04.
    EXPECT_EQ(*std::max_element(t[8].begin(), t[8].end()), t[8][353]);
    EXPECT_NEAR(t[8][353], 1.0f, 0.005f);
    EXPECT_NEAR(t[8][359], 0.04f, 0.005f);
    // "Sforzando": held at 1 to 15 degrees, its minimum 0.11 at 128, a rise
    // to 0.68 at 321.
    EXPECT_EQ(t[24][15], 1.0f);
    EXPECT_EQ(std::min_element(t[24].begin(), t[24].end()) - t[24].begin(), 128);
    EXPECT_NEAR(t[24][128], 0.11f, 0.005f);
    EXPECT_NEAR(t[24][321], 0.68f, 0.005f);
    // "2x Tri": two triangles rising from half way; straight between the
    // peaks at 44-45 and 225-226 degrees and the troughs at 135 and 315.
    EXPECT_NEAR(t[38][0], 0.52f, 0.005f);
    EXPECT_NEAR(t[38][45], 0.96f, 0.005f);
    EXPECT_EQ(t[38][135], 0.0f);
    EXPECT_NEAR(t[38][226], 0.96f, 0.005f);
    EXPECT_EQ(t[38][315], 0.0f);
    EXPECT_NEAR(t[38][112] - t[38][113], t[38][113] - t[38][114], 1e-6f);
}

} // namespace ShapeAndPeakTablesTests
} // namespace Quorvane
