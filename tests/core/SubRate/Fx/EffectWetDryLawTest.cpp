/*
 * Checks how a wet/dry position becomes a pair of gains under the curved and the linear law, and
 * how a float becomes a saturated Q31 integer. Positions beyond -1 .. 1 act like the nearest end,
 * and the sign of the position passes to the wet gain only.
 */
#include "SubRate/Fx/EffectWetDryLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Quorvane {
namespace {

struct LawCase {
    float x;
    float wet;
    float dry;
};

TEST(EffectWetDryLawTest, CurvedLawFollowsItsPieces)
{
    // Up to |x| = 0.5 the rows fit wet = 1.5x and dry = 1 - 0.5|x|; beyond it the wet size is 0.5
    // + 0.5|x| and dry is 1.5(1 - |x|). At 0.75 that gives 0.875 and 0.375.
    const LawCase cases[] = {
        {0.0f, 0.0f, 1.0f},       {0.25f, 0.375f, 0.875f}, {-0.25f, -0.375f, 0.875f}, {0.5f, 0.75f, 0.75f},
        {-0.5f, -0.75f, 0.75f},   {0.75f, 0.875f, 0.375f}, {-0.75f, -0.875f, 0.375f}, {1.0f, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f},     {1.5f, 1.0f, 0.0f},      {-1.5f, -1.0f, 0.0f},
    };
    for (const LawCase& c : cases) {
        const WetDryGains gains = ComputeCurvedWetDryGains(c.x);
        EXPECT_FLOAT_EQ(gains.wet, c.wet) << "x = " << c.x;
        EXPECT_FLOAT_EQ(gains.dry, c.dry) << "x = " << c.x;
    }
}

TEST(EffectWetDryLawTest, LinearLawSplitsTheRange)
{
    const LawCase cases[] = {
        {0.0f, 0.0f, 1.0f},  {-0.3f, -0.3f, 0.7f}, {0.3f, 0.3f, 0.7f},   {1.0f, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f}, {2.0f, 1.0f, 0.0f},  {-2.0f, -1.0f, 0.0f},
    };
    for (const LawCase& c : cases) {
        const WetDryGains gains = ComputeLinearWetDryGains(c.x);
        EXPECT_FLOAT_EQ(gains.wet, c.wet) << "x = " << c.x;
        EXPECT_FLOAT_EQ(gains.dry, c.dry) << "x = " << c.x;
    }
}

TEST(EffectWetDryLawTest, NotANumberGivesTheDrySignal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const WetDryGains gains : {ComputeCurvedWetDryGains(nan), ComputeLinearWetDryGains(nan)}) {
        EXPECT_EQ(gains.wet, 0.0f);
        EXPECT_EQ(gains.dry, 1.0f);
    }
}

TEST(EffectWetDryLawTest, Q31SaturatesAndRoundsTowardZero)
{
    struct Case {
        float x;
        std::int32_t q31;
    };
    // Full scale is 2^31, so 1.0 lands one above the largest integer and saturates, while -1.0
    // fits exactly.
    const Case cases[] = {
        {1.0f, 0x7fffffff},
        {-1.0f, std::numeric_limits<std::int32_t>::min()},
        {2.0f, 0x7fffffff},
        {-3.0f, std::numeric_limits<std::int32_t>::min()},
        {0.5f, 0x40000000},
        {-0.5f, -0x40000000},
        {0.0f, 0},
        {std::ldexp(1.5f, -31), 1},    // 1.5 LSB rounds toward zero
        {-std::ldexp(1.5f, -31), -1},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0x7fffffff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertToSaturatedQ31(c.x), c.q31) << "x = " << c.x;
}

} // namespace
} // namespace Quorvane
