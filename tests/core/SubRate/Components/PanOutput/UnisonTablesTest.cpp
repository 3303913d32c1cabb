/*
 * Checks the two lookups that place a unison voice: its pan side (-1, 0 or 1) and its row of
 * detune values between -8192 and 8192. A few rows are compared number by number, then the counts
 * from 2 to 16 are walked for spacing and order, so a wrong entry elsewhere shows if it breaks
 * either.
 */
#include <vector>

#include <gtest/gtest.h>

#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"
#include "SubRate/Components/PanOutput/UnisonPanSide.h"

namespace Quorvane {
namespace {

TEST(UnisonPanSideTest, SidesAlternateAndTheOddMiddleStaysCentred)
{
    struct Case {
        int count;
        std::vector<int> sides;
    };
    // Voices at equal distance from the two ends get opposite sides, which keeps the sum at 0.
    // With 7 voices, voice 2 is -1 and voice 4 is 1 around the centred voice 3.
    const Case cases[] = {
        {1, {0}},
        {2, {-1, 1}},
        {3, {-1, 0, 1}},
        {4, {-1, 1, -1, 1}},
        {5, {-1, 1, 0, -1, 1}},
        {7, {-1, 1, -1, 0, 1, -1, 1}},
    };
    for (const Case& test : cases) {
        for (int voice = 0; voice < test.count; ++voice)
            EXPECT_EQ(UnisonPanSide(voice, test.count), test.sides[static_cast<std::size_t>(voice)])
                << "voice " << voice << " of " << test.count;
    }
    EXPECT_EQ(UnisonPanSide(0, 0), 0);
}

TEST(UnisonDetuneCurveTest, CurvesHoldTheirRowsSpacingAndOrder)
{
    // Voice 1 of 4 starts at -8192 + 16384 / 3 = -2730.67, stored as -2731.
    const UnisonDetuneRow three{0, 1405, 2730, 3912, 4915, 5730, 6371, 6861, 7228, 7498};
    const UnisonDetuneRow four{-2731, -1432, -109, 1170, 2348, 3393, 4291, 5044, 5665, 6172};
    const UnisonDetuneRow sixteen{546, 1934, 3223, 4355, 5300, 6056, 6640, 7079, 7401, 7634};
    EXPECT_EQ(*UnisonDetuneCurve(1, 3), three);
    EXPECT_EQ(*UnisonDetuneCurve(1, 4), four);
    EXPECT_EQ(*UnisonDetuneCurve(8, 16), sixteen);

    for (int count = 2; count <= 16; ++count) {
        SCOPED_TRACE(testing::Message() << count << " voices");
        for (int voice = 0; voice < count; ++voice) {
            const UnisonDetuneRow& row = *UnisonDetuneCurve(voice, count);
            // Evenly spaced at position 0.
            EXPECT_NEAR(row[0], -8192.0 + 16384.0 * voice / (count - 1), 0.5) << "voice " << voice;
            for (std::size_t point = 0; point < row.size(); ++point) {
                // The outer voices stay at the ends at each point, so the strict rise applies to
                // the inner ones.
                if (voice == 0) {
                    EXPECT_EQ(row[point], -8192);
                } else if (voice == count - 1) {
                    EXPECT_EQ(row[point], 8192);
                } else if (point > 0) {
                    EXPECT_GT(row[point], row[point - 1]) << "voice " << voice << " rises";
                }
                if (voice > 0) {
                    EXPECT_GT(row[point], (*UnisonDetuneCurve(voice - 1, count))[point]) << "voice " << voice;
                }
            }
        }
    }
    // Null marks a count outside 2 to 16 or a voice outside 0 to count - 1.
    EXPECT_EQ(UnisonDetuneCurve(0, 1), nullptr);
    EXPECT_EQ(UnisonDetuneCurve(0, 17), nullptr);
    EXPECT_EQ(UnisonDetuneCurve(3, 3), nullptr);
    EXPECT_EQ(UnisonDetuneCurve(-1, 4), nullptr);
}

} // namespace
} // namespace Quorvane
