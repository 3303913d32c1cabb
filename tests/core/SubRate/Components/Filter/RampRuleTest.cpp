/*
 * Checks how a per-frame increment is derived from a current value, a target and a fraction of the
 * distance per frame. The increment is shortened slightly so that repeated float additions do not
 * overshoot, and when nothing is left after shortening, the value itself is set to the target.
 * ComputeRampIncrement can therefore modify its first argument, and callers must read the value
 * after the call. The last test covers LaneRamp, which keeps value and increment together and
 * restarts chosen lanes.
 */
#include "SubRate/Components/Filter/RampRule.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {
namespace {

// Adding one to the bit pattern gives the next larger float only for non-negative finite input;
// for a negative number it would move away from zero. The calls here pass positive values.
float NextAbove(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    ++bits;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

struct RampCase {
    const char* name;
    float current;
    float target;
    float fraction;
};

TEST(RampRuleTest, NeverPassesItsTargetAndEndsAtOrJustShortOfIt)
{
    // In the "tiny step" case the slope is about 4.7e-8 per frame, less than one float unit at 1.0
    // (about 1.2e-7). The ramp cannot advance, so it passes only because the value jumps to the
    // target.
    const RampCase cases[] = {
        {"rising", 0.25f, 0.75f, 1.0f / 64.0f},
        {"falling", 0.75f, -0.5f, 1.0f / 64.0f},
        {"negative", -3.0f, -1.0e-3f, 1.0f / 64.0f},
        {"large", 1000.0f, 12345.678f, 1.0f / 64.0f},
        {"from zero", 0.0f, 1.0e-3f, 1.0f / 64.0f},
        {"to zero", 0.9957845f, 0.0f, 1.0f / 64.0f},
        {"tiny step", 1.0f, 1.0f + 3.0e-6f, 1.0f / 64.0f},
        {"faster fraction", 0.1f, 0.9f, 1.0f / 16.0f},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.name);
        Float4 value(c.current);
        const Float4 increment = ComputeRampIncrement(value, Float4(c.target), Float4(c.fraction));
        // Read after the call, because the value may have been snapped to the target.
        float v = value.GetLane(0);
        const float step = increment.GetLane(0);
        const int frames = static_cast<int>(std::lround(1.0f / c.fraction));
        const bool rising = c.target > c.current;
        for (int f = 0; f < frames; ++f) {
            // Adds one frame at a time as a running ramp would, so rounding accumulates and an
            // overshoot is caught at the frame where it happens.
            v += step;
            if (rising)
                EXPECT_LE(v, c.target);
            else
                EXPECT_GE(v, c.target);
        }
        const double span = std::fabs(static_cast<double>(c.target) - c.current);
        // The shortening leaves the ramp slightly short. For "rising" the loss is about 64 units
        // of 6e-8, or 3.8e-6, within a tolerance of about 5.1e-5.
        EXPECT_NEAR(v, c.target, 1e-4 * span + 1e-6 * std::fabs(c.target) + 1e-7);
    }
}

TEST(RampRuleTest, IncrementIsTheSlopeShortenedByOneUnitOfTheLargerMagnitude)
{
    Float4 value(0.25f);
    const float target = 0.75f;
    const float increment = ComputeRampIncrement(value, Float4(target), Float4(1.0f / 64.0f)).GetLane(0);
    const float step = (target - 0.25f) * (1.0f / 64.0f);
    // The step is 0.0078125 and the unit above 0.75 is about 6e-8, so the increment is about
    // 0.00781244. The order of operations matters, since the result is compared exactly.
    const float expected = (step + target) - NextAbove(target);
    EXPECT_EQ(increment, expected);
    EXPECT_LT(increment, step);
    EXPECT_EQ(value.GetLane(0), 0.25f);

    // The larger magnitude is now the starting value, again 0.75, so the increment is the exact
    // negative of the rising one.
    Float4 falling(0.75f);
    EXPECT_EQ(ComputeRampIncrement(falling, Float4(0.25f), Float4(1.0f / 64.0f)).GetLane(0), -expected);
}

TEST(RampRuleTest, EqualOrSubUnitTargetsSnapAtOnce)
{
    const float current = 0.5f;
    // The targets are zero, one and two float units away. Since a zero increment would never reach
    // them, the value has to take the target immediately.
    const float cases[] = {0.5f, NextAbove(0.5f), NextAbove(NextAbove(0.5f))};
    for (float target : cases) {
        Float4 value(current);
        const Float4 increment = ComputeRampIncrement(value, Float4(target), Float4(1.0f / 64.0f));
        EXPECT_EQ(increment.GetLane(0), 0.0f);
        EXPECT_EQ(value.GetLane(0), target);
    }
}

TEST(RampRuleTest, LanesRampIndependentlyWithTheirOwnFractions)
{
    // Lane 2 covers -2 at half the distance per frame and lane 3 covers 8 at an eighth, so their
    // increments are close to -1 and 1. Lane 1 is already at its target.
    Float4 value(0.0f, 1.0f, 2.0f, -4.0f);
    const Float4 target(1.0f, 1.0f, 0.0f, 4.0f);
    const Float4 fraction(1.0f / 64.0f, 1.0f / 64.0f, 0.5f, 1.0f / 8.0f);
    const Float4 increment = ComputeRampIncrement(value, target, fraction);
    EXPECT_GT(increment.GetLane(0), 0.0f);
    EXPECT_EQ(increment.GetLane(1), 0.0f);
    EXPECT_NEAR(increment.GetLane(2), -1.0f, 1e-6f);
    EXPECT_NEAR(increment.GetLane(3), 1.0f, 1e-6f);
}

TEST(RampRuleTest, UnitFirstFormSubtractsTheUnitBeforeTheSum)
{
    // With a step far below the magnitude, (|i| + M) rounds before the
    // subtraction while M - M+ is exact: the two forms differ.
    const float current = 0.5f;
    // The target rounds to 107 units above 0.5, so the step is about 1.67 units. Adding it to the
    // target first rounds it to 2 units and leaves 1; subtracting the unit first leaves about
    // 0.67.
    const float target = 0.5f + 64.0f * 1.0e-7f;
    Float4 a(current);
    Float4 b(current);
    const float sumFirst = ComputeRampIncrement(a, Float4(target), Float4(1.0f / 64.0f)).GetLane(0);
    const float unitFirst =
        ComputeRampIncrement(b, Float4(target), Float4(1.0f / 64.0f), RampShortening::UnitFirst).GetLane(0);
    const float step = (target - current) * (1.0f / 64.0f);
    const float m = target;
    EXPECT_EQ(sumFirst, std::fmax((step + m) - NextAbove(m), 0.0f));
    EXPECT_EQ(unitFirst, std::fmax(step + (m - NextAbove(m)), 0.0f));
    EXPECT_NE(sumFirst, unitFirst);
}

TEST(RampRuleTest, LaneRampStartsOnlyTheMaskedLanes)
{
    LaneRamp ramp;
    ramp.value = Float4(1.0f, 2.0f, 3.0f, 4.0f);
    ramp.increment = Float4(0.5f);
    // Starting a lane sets its value and also zeroes its increment, so an old ramp does not pull
    // it away from the new value. Lanes outside the mask keep both.
    ramp.Start(FilterLanes::MaskFromBits(0b0101u), Float4(9.0f));
    EXPECT_EQ(ramp.value.GetLane(0), 9.0f);
    EXPECT_EQ(ramp.value.GetLane(1), 2.0f);
    EXPECT_EQ(ramp.value.GetLane(2), 9.0f);
    EXPECT_EQ(ramp.increment.GetLane(0), 0.0f);
    EXPECT_EQ(ramp.increment.GetLane(1), 0.5f);
    ramp.ClearIncrement(FilterLanes::MaskFromBits(0b0010u));
    EXPECT_EQ(ramp.increment.GetLane(1), 0.0f);
    EXPECT_EQ(ramp.increment.GetLane(3), 0.5f);
}

} // namespace
} // namespace Quorvane
