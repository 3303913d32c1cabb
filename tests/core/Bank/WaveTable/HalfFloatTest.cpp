/*
 * Checks the conversion between floats and 16-bit half floats. A table of cases pins the rounding
 * of FromFloat for both signs, and a loop over the 16-bit patterns pins the round trip through
 * ToFloat. Magnitudes past the largest half, infinity included, give that largest half, while a
 * NaN stays a NaN.
 */
#include "Bank/WaveTable/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Quorvane {
namespace {

struct RoundingCase {
    const char* what;
    float value;
    std::uint16_t half;
};

class HalfFloatRoundingTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(HalfFloatRoundingTest, RoundsToTheNearestHalfWithTiesToEven)
{
    const RoundingCase& test = GetParam();
    EXPECT_EQ(HalfFloat::FromFloat(test.value), test.half) << test.what;
    // Negation flips only the sign, so the expected half differs in its top bit alone. For the
    // zero case this asks for 0x8000, negative zero.
    EXPECT_EQ(HalfFloat::FromFloat(-test.value), test.half ^ 0x8000u) << test.what << ", negated";
}

// 2^e as a float.
float Power(int e)
{
    return std::ldexp(1.0f, e);
}

// Halves just above 1 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and goes
// to the even 0x3C00, while 1 + 3 * 2^-11 goes up to 0x3C02. Subnormal halves are 2^-24 apart, so
// 1.5 steps and 2.5 steps both round to 2.
INSTANTIATE_TEST_SUITE_P(Cases, HalfFloatRoundingTest,
    ::testing::Values(RoundingCase{"zero", 0.0f, 0x0000}, RoundingCase{"one", 1.0f, 0x3C00},
        RoundingCase{"tie below an even neighbour rounds down", 1.0f + Power(-11), 0x3C00},
        RoundingCase{"tie below an odd neighbour rounds up", 1.0f + 3 * Power(-11), 0x3C02},
        RoundingCase{"just above a tie rounds up", 1.0f + Power(-11) + Power(-20), 0x3C01},
        RoundingCase{"just below a tie rounds down", 1.0f + 3 * Power(-11) - Power(-20), 0x3C01},
        RoundingCase{"a carry out of the mantissa moves to the next exponent", 2.0f - Power(-12), 0x4000},
        RoundingCase{"the smallest normal", Power(-14), 0x0400},
        RoundingCase{"the largest subnormal", 1023 * Power(-24), 0x03FF},
        RoundingCase{"a tie between the largest subnormal and the smallest normal", 1023.5f * Power(-24), 0x0400},
        RoundingCase{"the smallest subnormal", Power(-24), 0x0001},
        RoundingCase{"half the smallest subnormal is a tie with zero", Power(-25), 0x0000},
        RoundingCase{"just above half the smallest subnormal", Power(-25) + Power(-40), 0x0001},
        RoundingCase{"a subnormal tie rounds to even upwards", 1.5f * Power(-24), 0x0002},
        RoundingCase{"a subnormal tie rounds to even downwards", 2.5f * Power(-24), 0x0002},
        RoundingCase{"a float subnormal", std::numeric_limits<float>::denorm_min(), 0x0000},
        RoundingCase{"the largest half", 65504.0f, 0x7BFF},
        RoundingCase{"past the largest half (IEEE would round to infinity)", 65520.0f, 0x7BFF},
        RoundingCase{"far past the largest half", 1e30f, 0x7BFF},
        RoundingCase{"infinity", std::numeric_limits<float>::infinity(), 0x7BFF}));

TEST(HalfFloatTest, ANanStaysANanOfItsSign)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(HalfFloat::FromFloat(nan), 0x7E00);
    EXPECT_EQ(HalfFloat::FromFloat(-nan), 0xFE00);
    EXPECT_TRUE(std::isnan(HalfFloat::ToFloat(0x7E00)));
}

TEST(HalfFloatTest, EveryFiniteHalfSurvivesTheRoundTripAndInfinitiesBecomeTheLargest)
{
    // The counter is wider than 16 bits because a 16-bit one would wrap after 0xFFFF and the loop
    // would not end.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const auto half = static_cast<std::uint16_t>(bits);
        if ((half & 0x7C00u) == 0x7C00u && (half & 0x03FFu) != 0)
            continue;  // NaN
        const std::uint16_t back = HalfFloat::FromFloat(HalfFloat::ToFloat(half));
        // The two infinities, 0x7C00 and 0xFC00, come back as the largest half of their sign,
        // 0x7BFF and 0xFBFF.
        if ((half & 0x7FFFu) == 0x7C00u)
            ASSERT_EQ(back, (half & 0x8000u) | 0x7BFFu) << std::hex << bits;
        else
            ASSERT_EQ(back, half) << std::hex << bits;
    }
    EXPECT_EQ(HalfFloat::ToFloat(0x0001), Power(-24));
    EXPECT_EQ(HalfFloat::ToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(HalfFloat::ToFloat(0xC000), -2.0f);
}

} // namespace
} // namespace Quorvane
