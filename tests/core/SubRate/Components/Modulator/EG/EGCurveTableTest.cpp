/*
 * Checks the envelope curve table against the exponential it samples, then the lookup that reads
 * it by a 31-bit phase. The points are tested on their own, so a bad table can be told from a bad
 * interpolation.
 */
#include "SubRate/Components/Modulator/EG/EGCurveTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Quorvane {
namespace {

TEST(EGCurveTableTest, EveryPointFollowsTheRule)
{
    for (int c = 0; c < EGCurveTable::kCurveCount; ++c) {
        // exp(-k) is 2^-c for curve c and 1/1.5 for curve 0, where k = 0 would give 0 / 0 below.
        const double k = c == 0 ? std::log(1.5) : c * std::log(2.0);
        for (int i = 0; i <= 1024; ++i) {
            const double expected = (1.0 - std::exp(-k * i / 1024.0)) / (1.0 - std::exp(-k));
            ASSERT_NEAR(EGCurveTable::kPoints[c][i], expected, 2.1e-5) << "curve " << c << " point " << i;
        }
        EXPECT_EQ(EGCurveTable::kPoints[c][0], 0.0f) << c;
        EXPECT_FLOAT_EQ(EGCurveTable::kPoints[c][1024], 1.0f) << c;
        // The point past the end gives a lookup at kPhaseEnd a right-hand neighbour.
        EXPECT_EQ(EGCurveTable::kPoints[c][1025], 1.0f) << c;
    }
}

TEST(EGCurveTableTest, CurvesRiseAndBowMoreWithTheirNumber)
{
    // Curve 0 is nearly straight; higher curves are ever faster at the start.
    EXPECT_NEAR(EGCurveTable::Evaluate(0, 1u << 30), 0.5505f, 5e-5f);
    for (int c = 1; c < EGCurveTable::kCurveCount; ++c)
        EXPECT_GT(EGCurveTable::Evaluate(c, 1u << 30), EGCurveTable::Evaluate(c - 1, 1u << 30)) << c;
    for (int c = 0; c < EGCurveTable::kCurveCount; ++c) {
        for (int i = 1; i <= 1024; ++i)
            ASSERT_GT(EGCurveTable::kPoints[c][i], EGCurveTable::kPoints[c][i - 1]) << c << " " << i;
    }
}

TEST(EGCurveTableTest, EvaluationInterpolatesOnTheThirtyOneBitPhase)
{
    struct Case {
        std::uint32_t phase;
        float expected;
    };
    // The phase from bit 21 up is the point index and the lower 21 bits are the fraction: 3 << 19
    // out of 1 << 21 is 0.75.
    const auto& points = EGCurveTable::kPoints[6];
    const Case cases[] = {
        {0u, 0.0f},
        {5u << 21, points[5]},
        {(5u << 21) + (1u << 20), 0.5f * (points[5] + points[6])},
        {(1023u << 21) + (3u << 19), points[1023] + 0.75f * (points[1024] - points[1023])},
        {EGCurveTable::kPhaseEnd, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EGCurveTable::Evaluate(6, c.phase), c.expected, 1e-6f) << c.phase;
}

} // namespace
} // namespace Quorvane
