/*
 * Checks the PCM decoder against fixed numbers: its code table, its prediction from two earlier
 * values, and its priming. A code picks a residual from the table at index 128 + code, and twice
 * the prediction is added to it with saturation. The result then becomes the newest of the two
 * values the next prediction uses.
 */
#include "SubRate/Components/PcmOsc/PcmOscDecoder.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

TEST(PcmOscDecoderTest, TheTableIsOddSymmetricWithinItsBoundsAndHoldsTheGivenEntries)
{
    const std::int32_t* table = PcmOscDecoder::GetDecodeTable();
    EXPECT_EQ(table[128], 0);
    EXPECT_EQ(table[128 + 1], 372852);
    EXPECT_EQ(table[128 + 16], 8421505);
    EXPECT_EQ(table[128 + 64], 126322568);
    EXPECT_EQ(table[128 + 127], 2056080347);
    EXPECT_EQ(table[0], -2147483643);
    for (int k = 1; k <= 127; ++k) {
        // The curve is exponential: k = 16 gives 2^31 / 255 = 8421504.99, and the table holds
        // 8421505. An entry may lie up to 5 above the curve, but not below it.
        const double low = 2147483648.0 * (std::exp2(k / 16.0) - 1.0) / 255.0;
        EXPECT_GE(table[128 + k], low) << k;
        EXPECT_LE(table[128 + k], low + 5.0) << k;
        EXPECT_EQ(table[128 - k], -table[128 + k]) << k;
        EXPECT_GT(table[128 + k], table[128 + k - 1]) << k;
    }
}

TEST(PcmOscDecoderTest, DecodesResidualPlusTwiceThePredictionWithSaturation)
{
    struct Case {
        std::int16_t a, b;
        std::int32_t previous1, previous2;
        std::int8_t code;
        std::int32_t value;
    };
    const std::int32_t r64 = 126322568;
    const Case cases[] = {
        // No prediction: the residual alone.
        {0, 0, 0x12340000, 0x11110000, 64, r64},
        // prev1 x 0.5: ((2^28 * 16384 + 0x4000) >> 15) = 2^27, doubled 2^28.
        {16384, 0, 1 << 28, 0, 64, r64 + (1 << 28)},
        // Both taps with rounding: ((100 * 16384 + 0x4000) >> 15) = 50, ((-7 * -32768 + 0x4000) >> 15) = 7.
        {16384, -32768, 100, -7, 0, 2 * (50 + 7)},
        // A prediction above 0x3FFFFFFF counts as 0x7FFFFFFF; the sum saturates.
        {32767, 32767, 0x7FFFFFFF, 0x7FFFFFFF, 64, 0x7FFFFFFF},
        {32767, 32767, 0x7FFFFFFF, 0x7FFFFFFF, -127, 0x7FFFFFFF - 2056080347},
        {32767, 32767, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, -128, -0x7FFFFFFF - 1},
    };
    for (const Case& c : cases) {
        PcmOscDecoder decoder{c.a, c.b, c.previous1, c.previous2};
        // Predict must leave the state alone, because Decode runs next from the same previous
        // values and has to reach the same result before it shifts the history by one.
        EXPECT_EQ(decoder.Predict(c.code), c.value);
        EXPECT_EQ(decoder.Decode(c.code), static_cast<std::int16_t>(c.value >> 16));
        EXPECT_EQ(decoder.previous1, c.value);
        EXPECT_EQ(decoder.previous2, c.previous1);
    }
}

TEST(PcmOscDecoderTest, PrimingPutsTheSamplesInTheUpperHalf)
{
    PcmOscDecoder decoder;
    decoder.Prime(-2, 300);
    EXPECT_EQ(decoder.previous1, -2 * 65536);
    EXPECT_EQ(decoder.previous2, 300 * 65536);
}

} // namespace
} // namespace Quorvane
