/*
 * Splits each argument into a whole part and a small remainder, evaluates a polynomial on the
 * remainder, and puts the whole part back through exponent or sign bits. The constants are shared
 * with the vector code, but the order of operations is written out twice: regrouping a sum here
 * changes its rounding and breaks the bit match.
 */
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>

#include "Engine/Context/VectorMath.h"

// The four-lane approximations of VectorMath.h written out for one float,
// operation for operation, so they give the same bits. For scalar code that
// must match the vector code, and for the tests.

namespace Quorvane::VectorMathReference {

namespace Detail {

// The SSE rule of Min/Max: the second operand when either is NaN.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

inline float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
inline std::uint32_t BitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

inline float ReduceToHalfTurn(float x)
{
    namespace C = VectorMathConstants;
    const float y = x * 0.25f;
    // The magic number takes the sign of y so that the sum grows away from zero and loses its
    // fraction. For x = 3, y is 0.75, k is 1 and the result is -1.
    const float magic = FromBits(BitsOf(C::kRoundMagic) | (BitsOf(y) & 0x80000000u));
    const float rounded = (y + magic) - magic;
    const float absY = FromBits(BitsOf(y) & 0x7fffffffu);
    const float k = absY < C::kRoundMagic ? rounded : y;
    return x - 4.0f * k;
}

inline float QuarterSine(float r)
{
    namespace C = VectorMathConstants;
    const float s = r * r;
    float q = C::kSine[4];
    q = C::kSine[3] + s * q;
    q = C::kSine[2] + s * q;
    q = C::kSine[1] + s * q;
    q = C::kSine[0] + s * q;
    return r * q;
}

} // namespace Detail

inline float Exp2(float x)
{
    namespace C = VectorMathConstants;
    // x must be the first operand of Max: a NaN then yields kExp2Min.
    x = Detail::Min(Detail::Max(x, C::kExp2Min), C::kExp2Max);
    const float magic = 1.5f * C::kRoundMagic;
    const float k = (x + magic) - magic;
    const float f = x - k;
    float p = C::kExp2[5];
    p = C::kExp2[4] + f * p;
    p = C::kExp2[3] + f * p;
    p = C::kExp2[2] + f * p;
    p = C::kExp2[1] + f * p;
    p = C::kExp2[0] + f * p;
    p = 1.0f + f * p;
    const std::int32_t ki = static_cast<std::int32_t>(k);
    // A single factor would need exponent field 255 (infinity) for k = 128 and 0 (zero) for k =
    // -127. Halving gives 64 + 64 and -64 + -63, whose fields are all normal.
    const std::int32_t half = ki >> 1;
    const std::int32_t rest = ki - half;
    const float scale1 = Detail::FromBits(static_cast<std::uint32_t>(half + 127) << 23);
    const float scale2 = Detail::FromBits(static_cast<std::uint32_t>(rest + 127) << 23);
    return Detail::Min((p * scale1) * scale2, FLT_MAX);
}

inline float Log(float x)
{
    namespace C = VectorMathConstants;
    x = Detail::Min(Detail::Max(x, C::kLogMin), FLT_MAX);
    const std::uint32_t bits = Detail::BitsOf(x);
    // The clamp left x positive, so the shift yields the exponent field alone. For x = 12 it is
    // 130, so e = 3 and m = 1.5; the step below makes that 4 and 0.75.
    float e = static_cast<float>(static_cast<std::int32_t>(bits >> 23) - 127);
    float m = Detail::FromBits((bits & 0x007fffffu) | 0x3f800000u);
    if (m > C::kSqrt2) {
        m = m * 0.5f;
        e = e + 1.0f;
    }
    const float t = (m - 1.0f) / (m + 1.0f);
    const float s = t * t;
    float q = C::kLog[3];
    q = C::kLog[2] + s * q;
    q = C::kLog[1] + s * q;
    q = C::kLog[0] + s * q;
    // The small terms are summed first, so that they lose less to rounding against the large one.
    return e * C::kLn2High + (e * C::kLn2Low + t * q);
}

inline float Sine(float x)
{
    const float r = Detail::ReduceToHalfTurn(x);
    const float a = Detail::FromBits(Detail::BitsOf(r) & 0x7fffffffu);
    // Sine is symmetric about one quarter turn: 1.5 folds to 0.5, inside the polynomial's range.
    // The sign of r is put back afterwards.
    const float folded = a > 1.0f ? 2.0f - a : a;
    return Detail::FromBits(Detail::BitsOf(Detail::QuarterSine(folded)) ^ (Detail::BitsOf(r) & 0x80000000u));
}

inline float Cosine(float x)
{
    const float r = Detail::ReduceToHalfTurn(x);
    const float a = Detail::FromBits(Detail::BitsOf(r) & 0x7fffffffu);
    // Uses cos(a) = sin(quarter turn - a). As a is in [0, 2], the argument stays in [-1, 1] and
    // needs no fold.
    return Detail::QuarterSine(1.0f - a);
}

} // namespace Quorvane::VectorMathReference
