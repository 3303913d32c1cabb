/*
 * Each converter sends its samples through one helper that clamps to -1.0 .. 1.0, multiplies by
 * the largest positive value of the target width and rounds, so the narrowing casts that follow
 * cannot overflow.
 */
#include "platform/Audio/SampleFormatConversion.h"

#include <cmath>

namespace Quorvane::TovikPi {

namespace {

// Scales, rounds and clips one sample; double keeps 32-bit results exact.
inline std::int64_t Scale(float sample, double fullScale)
{
    // Only NaN differs from itself. It is caught here because both comparisons below are false for
    // it and it would reach llround.
    if (!(sample == sample))
        return 0;
    double value = static_cast<double>(sample);
    if (value > 1.0)
        value = 1.0;
    else if (value < -1.0)
        value = -1.0;
    return static_cast<std::int64_t>(std::llround(value * fullScale));
}

} // namespace

void ConvertFloatToS16(const float* in, std::int16_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(Scale(in[i], 32767.0));
}

void ConvertFloatToS32(const float* in, std::int32_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int32_t>(Scale(in[i], 2147483647.0));
}

void ConvertFloatToS24In32(const float* in, std::int32_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int32_t>(Scale(in[i], 8388607.0));
}

void ConvertFloatToS24Packed(const float* in, std::uint8_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The unsigned cast keeps the two's complement bits: -1.0 becomes -8388607, which is
        // 0xFF800001, and is stored as 01 00 80.
        const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(Scale(in[i], 8388607.0)));
        out[3 * i] = static_cast<std::uint8_t>(value & 0xFF);
        out[3 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        out[3 * i + 2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
    }
}

} // namespace Quorvane::TovikPi
