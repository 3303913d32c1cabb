#include "Bank/WaveTable/HalfFloat.h"

#include <cstring>

namespace Quorvane {

namespace HalfFloat {

namespace {

std::uint32_t BitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatOf(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr std::uint32_t kFloatInfinity = 0x7F800000u;
constexpr std::uint32_t kHalfMaximumBits = 0x477FE000u;  // 65504.0f
constexpr std::uint32_t kSmallestNormal = 0x38800000u;   // 2^-14
// 0.5f: added to a value below 2^-14, it puts the half's subnormal units
// into the low mantissa bits, rounded to nearest with ties to even by the
// addition itself.
constexpr std::uint32_t kSubnormalMagic = 0x3F000000u;

// Selects only (no branches): the compiler vectorises loops over it.
inline std::uint16_t Convert(float value)
{
    const std::uint32_t bits = BitsOf(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;

    // Normal half: rebias the exponent (127 - 15) and round the mantissa
    // from 23 to 10 bits, ties to even (add 0xFFF plus the lowest kept bit).
    // A carry out of the mantissa moves to the next exponent, which is the
    // right result.
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    const std::uint32_t normal = (magnitude - 0x38000000u + 0xFFFu + odd) >> 13;
    // Subnormal half (or zero): the value in units of 2^-24.
    const std::uint32_t subnormal =
        BitsOf(FloatOf(magnitude) + FloatOf(kSubnormalMagic)) - kSubnormalMagic;

    // Masks of all ones or zeros choose among them.
    const std::uint32_t isSubnormal = 0u - static_cast<std::uint32_t>(magnitude < kSmallestNormal);
    const std::uint32_t isLarge = 0u - static_cast<std::uint32_t>(magnitude >= kHalfMaximumBits);
    const std::uint32_t isNan = 0u - static_cast<std::uint32_t>(magnitude > kFloatInfinity);
    std::uint32_t half = (subnormal & isSubnormal) | (normal & ~isSubnormal);
    half = (0x7BFFu & isLarge) | (half & ~isLarge);
    half = (0x7E00u & isNan) | (half & ~isNan);
    return static_cast<std::uint16_t>(sign | half);
}

} // namespace

std::uint16_t FromFloat(float value)
{
    return Convert(value);
}

void FromFloats(const float* __restrict values, std::uint16_t* __restrict halves, int count)
{
    for (int i = 0; i < count; ++i)
        halves[i] = Convert(values[i]);
}

float ToFloat(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1Fu)
        return FloatOf(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0)
        return FloatOf(sign | ((exponent + 112) << 23) | (mantissa << 13));
    // Subnormal or zero: mantissa x 2^-24, exact in float.
    const float magnitude = static_cast<float>(mantissa) * FloatOf(0x33800000u);
    return sign != 0 ? -magnitude : magnitude;
}

} // namespace HalfFloat

} // namespace Quorvane
