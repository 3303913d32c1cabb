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

// `value` >> `shift`, rounded to nearest with ties to even.
std::uint32_t ShiftRoundingToEven(std::uint32_t value, unsigned shift)
{
    const std::uint32_t half = 1u << (shift - 1);
    const std::uint32_t remainder = value & ((1u << shift) - 1);
    std::uint32_t result = value >> shift;
    if (remainder > half || (remainder == half && (result & 1u) != 0))
        ++result;
    return result;
}

} // namespace

std::uint16_t FromFloat(float value)
{
    const std::uint32_t bits = BitsOf(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u)
        return static_cast<std::uint16_t>(sign | 0x7E00u);
    if (magnitude >= BitsOf(kMaximum))
        return static_cast<std::uint16_t>(sign | 0x7BFFu);
    // At or above 2^-14 the value is a normal half: rebias the exponent
    // (127 - 15) and round the mantissa from 23 to 10 bits. A carry out of
    // the mantissa moves to the next exponent, which is the right result.
    if (magnitude >= 0x38800000u)
        return static_cast<std::uint16_t>(sign | ShiftRoundingToEven(magnitude - 0x38000000u, 13));
    // 2^-25 and below round to zero (2^-25 itself is a tie with zero even).
    if (magnitude <= 0x33000000u)
        return sign;
    // Subnormal half: the value in units of 2^-24.
    const std::uint32_t exponent = magnitude >> 23;
    const std::uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    return static_cast<std::uint16_t>(sign | ShiftRoundingToEven(mantissa, 126 - exponent));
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
