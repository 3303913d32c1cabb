#include <cmath>

#include <gtest/gtest.h>

#include "Parameter/Catalogue/ShapeDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"

namespace Quorvane {
namespace {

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
    // "Exp Down" falls from its start to about 0.2 at a quarter cycle.
    EXPECT_GT(t[5][0], 0.99f);
    EXPECT_NEAR(t[5][90], 0.206f, 0.02f);
    EXPECT_LT(t[5][359], 0.01f);
    // "2x Tri": two triangles rising from half way.
    EXPECT_NEAR(t[38][0], 0.5f, 0.01f);
    EXPECT_GT(t[38][45], 0.95f);
    EXPECT_LT(t[38][135], 0.01f);
    EXPECT_GT(t[38][225], 0.95f);
    EXPECT_NEAR(t[38][90], 0.5f, 0.01f);
}

} // namespace
} // namespace Quorvane
