/*
 * Turns 8-bit codes into 32-bit values by adding a table residual to a doubled two-tap prediction.
 * The table is built once at start-up, and the prediction leaves the decoder's state alone, so a
 * code can be tried before it is decoded.
 */
#include "SubRate/Components/PcmOsc/PcmOscDecoder.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Quorvane {
namespace {

struct DecodeTable {
    std::int32_t entries[256];

    DecodeTable()
    {
        entries[128] = 0;
        for (int k = 1; k <= 127; ++k) {
            // The smallest integer not below 2^31 (2^(k/16) - 1) / 255.
            const double magnitude = 2147483648.0 * (std::exp2(k / 16.0) - 1.0) / 255.0;
            // For k = 16 the magnitude is 2^31 / 255 = 8421504.5, so entry 144 becomes 8421505 and
            // entry 112 its negative.
            std::int32_t value = static_cast<std::int32_t>(std::ceil(magnitude));
            if (k == 127)
                value = 2056080347;
            entries[128 + k] = value;
            entries[128 - k] = -value;
        }
        // Code -128 has no positive counterpart, so the loop above does not reach it.
        entries[0] = -2147483643;
    }
};

const DecodeTable gDecodeTable;

std::int64_t SaturateToInt32(std::int64_t value)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    return value > kMax ? kMax : (value < kMin ? kMin : value);
}

} // namespace

const std::int32_t* PcmOscDecoder::GetDecodeTable()
{
    return gDecodeTable.entries;
}

std::int32_t PcmOscDecoder::Predict(std::int8_t code) const
{
    const std::int64_t prediction = ((static_cast<std::int64_t>(previous1) * coefficientA + 0x4000) >> 15) +
                                    ((static_cast<std::int64_t>(previous2) * coefficientB + 0x4000) >> 15);
    // The doubled prediction saturates before the residual is added; saturating just the final sum
    // would give other values when the residual has the opposite sign.
    const std::int64_t doubled = prediction > 0x3FFFFFFF ? 0x7FFFFFFF
                                 : prediction < -0x40000000 ? -0x80000000LL
                                                            : 2 * prediction;
    return static_cast<std::int32_t>(SaturateToInt32(GetResidual(code) + doubled));
}

} // namespace Quorvane
