/*
 * Checks the conversion of float samples to 16, 24 and 32 bit integers. Each table row goes
 * through all four converters, and the packed 24 bit result must agree with the one held in 32
 * bits.
 */
#include "platform/Audio/SampleFormatConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Quorvane::TovikPi {
namespace {

struct ConversionCase {
    float in;
    std::int16_t s16;
    std::int32_t s24;
    std::int32_t s32;
};

class SampleFormatConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SampleFormatConversionTest, ScalesRoundsAndClips)
{
    const ConversionCase& c = GetParam();
    std::int16_t s16 = 0;
    std::int32_t s24 = 0;
    std::int32_t s32 = 0;
    std::uint8_t packed[3] = {};
    ConvertFloatToS16(&c.in, &s16, 1);
    ConvertFloatToS24In32(&c.in, &s24, 1);
    ConvertFloatToS32(&c.in, &s32, 1);
    ConvertFloatToS24Packed(&c.in, packed, 1);
    EXPECT_EQ(s16, c.s16);
    EXPECT_EQ(s24, c.s24);
    EXPECT_EQ(s32, c.s32);
    const std::uint32_t word = static_cast<std::uint32_t>(packed[0]) | (static_cast<std::uint32_t>(packed[1]) << 8) |
                               (static_cast<std::uint32_t>(packed[2]) << 16);
    // Moves bit 23 into the sign bit and back down to extend the sign: bytes 01 00 80 form
    // 0x800001, which becomes -8388607.
    const std::int32_t unpacked = static_cast<std::int32_t>(word << 8) >> 8;
    EXPECT_EQ(unpacked, c.s24);
}

// Full scale is symmetric, so -1.0 gives -32767 and not -32768. Halves round away from the cut
// value: 0.5 * 32767 = 16383.5 becomes 16384. Infinity clips like any value too large, and NaN
// becomes silence.
INSTANTIATE_TEST_SUITE_P(
    Values, SampleFormatConversionTest,
    ::testing::Values(ConversionCase{0.0f, 0, 0, 0}, ConversionCase{1.0f, 32767, 8388607, 2147483647},
                      ConversionCase{-1.0f, -32767, -8388607, -2147483647}, ConversionCase{0.5f, 16384, 4194304, 1073741824},
                      ConversionCase{2.5f, 32767, 8388607, 2147483647}, ConversionCase{-7.0f, -32767, -8388607, -2147483647},
                      ConversionCase{std::numeric_limits<float>::infinity(), 32767, 8388607, 2147483647},
                      ConversionCase{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}));

} // namespace
} // namespace Quorvane::TovikPi
