/*
 * Encodes 16-bit samples as one 8-bit code each, using a two-tap linear prediction plus a residual
 * looked up by code. EncodeChannel first derives the two coefficients from the whole channel, then
 * picks each code by running the decoding step itself on candidates. Because the decoded values,
 * not the source samples, feed the next prediction, encoder and decoder stay in step and errors
 * are corrected as they arise.
 */
#include "SampleBankWriter/SampleEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace QuorvaneTools {

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Indexed by code + 128; increasing with the code.
const std::array<std::int32_t, 256>& ResidualTable()
{
    static const std::array<std::int32_t, 256> table = [] {
        std::array<std::int32_t, 256> entries{};
        // The size grows exponentially with the code: code 16 gives 2147483648 * (2 - 1) / 255,
        // rounded up to 8421505, and code -16 its negative.
        for (int code = -127; code <= 127; ++code) {
            const int magnitude = std::abs(code);
            const double value = std::ceil(2147483648.0 * (std::exp2(magnitude / 16.0) - 1.0) / 255.0);
            const auto entry = static_cast<std::int32_t>(value);
            entries[static_cast<std::size_t>(code + 128)] = code < 0 ? -entry : entry;
        }
        // Code -128 is set by hand, since the formula would give 2147483648, which does not fit
        // the 32-bit entry. It stays the smallest entry, as the binary search needs.
        entries[0] = -2147483643;
        return entries;
    }();
    return table;
}

std::int16_t ClampCoefficient(double value)
{
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

} // namespace

std::int32_t EncodedResidual(int code)
{
    return ResidualTable()[static_cast<std::size_t>(std::clamp(code, -128, 127) + 128)];
}

std::int32_t DecodeEncodedStep(int code, std::int32_t prev1, std::int32_t prev2, std::int16_t a, std::int16_t b)
{
    // Coefficients hold 1.0 as 16384, so the shift by 15 yields half the prediction, each product
    // rounded on its own. With prev1 = 1000, a = 16384 and b = 0 it is 500, doubled to 1000 below.
    const std::int64_t prediction = ((std::int64_t{prev1} * a + 0x4000) >> 15) + ((std::int64_t{prev2} * b + 0x4000) >> 15);
    std::int64_t doubled = 2 * prediction;
    // Saturates the prediction before the residual is added; clamping only the sum would give
    // other values.
    if (prediction > 0x3FFFFFFF)
        doubled = kInt32Max;
    else if (prediction < -0x40000000)
        doubled = kInt32Min;
    return static_cast<std::int32_t>(std::clamp(std::int64_t{EncodedResidual(code)} + doubled, kInt32Min, kInt32Max));
}

EncodedChannel EncodeChannel(const std::vector<std::int16_t>& samples)
{
    EncodedChannel channel;
    double r0 = 0.0, r1 = 0.0, r2 = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i];
        r0 += x * x;
        if (i >= 1)
            r1 += x * samples[i - 1];
        if (i >= 2)
            r2 += x * samples[i - 2];
    }
    const double determinant = r0 * r0 - r1 * r1;
    // Silence or nearly dependent equations would make the division meaningless; the fallback
    // coefficient of 1.0 predicts from the previous value.
    if (r0 > 0.0 && determinant > r0 * r0 * 1e-9) {
        const double c1 = r1 * (r0 - r2) / determinant;
        const double c2 = (r0 * r2 - r1 * r1) / determinant;
        channel.coefficientA = ClampCoefficient(c1 * 16384.0);
        channel.coefficientB = ClampCoefficient(c2 * 16384.0);
    } else {
        channel.coefficientA = 16384;
    }

    const std::array<std::int32_t, 256>& table = ResidualTable();
    channel.codes.reserve(samples.size());
    // One entry more than there are codes: entry i is the state before sample i, and the last is
    // the state after the final sample.
    channel.prev1.reserve(samples.size() + 1);
    channel.prev2.reserve(samples.size() + 1);
    std::int32_t prev1 = 0, prev2 = 0;
    for (const std::int16_t sample : samples) {
        channel.prev1.push_back(prev1);
        channel.prev2.push_back(prev2);
        // Aim at the middle of the sample's 16-bit step so that the upper
        // half of the decoded value is the sample itself.
        const std::int64_t target = std::int64_t{sample} * 65536 + 32768;
        // Code 0 has residual 0, so this is the bare prediction.
        const std::int64_t predicted = std::int64_t{DecodeEncodedStep(0, prev1, prev2, channel.coefficientA,
                                           channel.coefficientB)};
        // The difference can exceed 32 bits, so it is clamped before the cast for the search.
        const std::int64_t wanted = std::clamp(target - predicted, kInt32Min, kInt32Max);
        const int nearest = static_cast<int>(
            std::lower_bound(table.begin(), table.end(), static_cast<std::int32_t>(wanted)) - table.begin()) - 128;
        int best = 0;
        std::int64_t bestError = std::numeric_limits<std::int64_t>::max();
        // The search may land one past the table (nearest = 128), hence the limits. Neighbours are
        // compared by their decoded result, and a tie keeps the lower code.
        for (int code = std::max(-128, nearest - 2); code <= std::min(127, nearest + 2); ++code) {
            const std::int64_t value = DecodeEncodedStep(code, prev1, prev2, channel.coefficientA, channel.coefficientB);
            const std::int64_t error = std::llabs(value - target);
            if (error < bestError) {
                bestError = error;
                best = code;
            }
        }
        channel.codes.push_back(static_cast<std::int8_t>(best));
        const std::int32_t value = DecodeEncodedStep(best, prev1, prev2, channel.coefficientA, channel.coefficientB);
        // prev2 must take the old prev1 before that is overwritten.
        prev2 = prev1;
        prev1 = value;
    }
    channel.prev1.push_back(prev1);
    channel.prev2.push_back(prev2);
    return channel;
}

} // namespace QuorvaneTools
