#pragma once

#include <cfloat>

#include "Engine/Context/Float4.h"

// Four-lane approximations of 2^x, ln x and the quarter-turn sine and cosine,
// for gains, times, cutoffs and balance laws computed per voice vector.
//
// Accuracy against the C library in single precision (checked by the tests
// over sweeps of their whole domains):
//   VectorExp2   relative error below 2e-7 (about 2 ulp) for x in -126 .. 128;
//   VectorLog    absolute error below 1e-7 within 0.5 .. 2, relative error
//                below 2e-7 elsewhere;
//   VectorSine, VectorCosine  absolute error below 2.5e-7 for |x| <= 1024,
//                and exactly 0 at the whole quarter turns where the true value
//                is 0.
// They take no lock, allocate nothing and make no system call, and give the
// results of the scalar forms in VectorMathReference.h, bit for bit where the
// compiler does not fuse multiply-adds (x86-64), within an ulp or two where
// it does.

namespace Quorvane {

namespace VectorMathConstants {

// 2^f = 1 + f * (E0 + f * (E1 + ... + f * E5)) for f in [-0.5, 0.5]
inline constexpr float kExp2[6] = {0.693147205577f,   0.240226484623f,   0.0555032903515f,
                                   0.00961837325135f, 0.00133998482907f, 0.000153707048168f};
// sin(pi/2 r) = r * (S0 + s * (S1 + ... + s * S4)), s = r^2, r in [-1, 1]
inline constexpr float kSine[5] = {1.57079631841f, -0.645963709635f, 0.0796896743916f, -0.0046737595973f,
                                   0.000151481718928f};
// ln m = t * (L0 + s * (L1 + s * (L2 + s * L3))), t = (m - 1) / (m + 1),
// s = t^2, m in [sqrt(1/2), sqrt(2)]
inline constexpr float kLog[4] = {2.0f, 0.666668154344f, 0.3997484178f, 0.299245886529f};

inline constexpr float kExp2Min = -127.0f;
inline constexpr float kExp2Max = 128.0f;
inline constexpr float kLogMin = 1.17549435e-38f;  // 2^-126, the smallest normal float
inline constexpr float kSqrt2 = 1.41421356f;
inline constexpr float kLn2High = 0.693359375f;     // few bits: e * kLn2High is exact
inline constexpr float kLn2Low = -2.12194440e-4f;   // ln 2 - kLn2High
inline constexpr float kRoundMagic = 8388608.0f;    // 2^23: adding it drops the fraction

} // namespace VectorMathConstants

// 2^x per lane, x clamped to [-127, 128]. Results above the largest float
// (x = 128) are the largest float, never +inf; results below the smallest
// normal float (x < -126) are subnormal, or 0 where flush-to-zero is on.
// NaN lanes give 2^-127.
inline Float4 VectorExp2(Float4 x)
{
    namespace C = VectorMathConstants;
    x = Min(Max(x, Float4(C::kExp2Min)), Float4(C::kExp2Max));
    // Nearest integer k of x (|x| <= 128 < 2^22, so adding 1.5 * 2^23 rounds).
    const Float4 magic(1.5f * C::kRoundMagic);
    const Float4 k = (x + magic) - magic;
    const Float4 f = x - k;
    Float4 p = Float4(C::kExp2[5]);
    p = Float4(C::kExp2[4]) + f * p;
    p = Float4(C::kExp2[3]) + f * p;
    p = Float4(C::kExp2[2]) + f * p;
    p = Float4(C::kExp2[1]) + f * p;
    p = Float4(C::kExp2[0]) + f * p;
    p = Float4(1.0f) + f * p;
    // 2^k in two factors, each a normal float for every k in [-127, 128].
    const Int4 ki = Int4::Truncate(k);
    const Int4 half = ki.ShiftRight<1>();
    const Int4 rest = ki - half;
    const Float4 scale1 = (half + Int4(127)).ShiftLeft<23>().AsFloat4();
    const Float4 scale2 = (rest + Int4(127)).ShiftLeft<23>().AsFloat4();
    return Min((p * scale1) * scale2, Float4(FLT_MAX));
}

// Natural logarithm per lane. Inputs below 2^-126 (0, negative numbers and
// NaN included) are taken as 2^-126; +inf as the largest float.
inline Float4 VectorLog(Float4 x)
{
    namespace C = VectorMathConstants;
    x = Min(Max(x, Float4(C::kLogMin)), Float4(FLT_MAX));
    const Int4 bits = Int4::BitsOf(x);
    const Float4 exponent = (bits.ShiftRight<23>() - Int4(127)).ToFloat();
    Float4 m = ((bits & Int4(0x007fffff)) | Int4(0x3f800000)).AsFloat4();  // [1, 2)
    const Float4 high = CompareGreater(m, Float4(C::kSqrt2));
    m = Select(high, m * Float4(0.5f), m);
    const Float4 e = exponent + And(high, Float4(1.0f));
    const Float4 t = (m - Float4(1.0f)) / (m + Float4(1.0f));
    const Float4 s = t * t;
    Float4 q = Float4(C::kLog[3]);
    q = Float4(C::kLog[2]) + s * q;
    q = Float4(C::kLog[1]) + s * q;
    q = Float4(C::kLog[0]) + s * q;
    return e * Float4(C::kLn2High) + (e * Float4(C::kLn2Low) + t * q);
}

namespace VectorMathDetail {

// x - 4 * round(x / 4), in [-2, 2]; exact.
inline Float4 ReduceToHalfTurn(Float4 x)
{
    namespace C = VectorMathConstants;
    const Float4 y = x * Float4(0.25f);
    const Float4 magic = Or(Float4(C::kRoundMagic), SignOf(y));
    const Float4 rounded = (y + magic) - magic;
    // From 2^23 on every float is an integer already.
    const Float4 k = Select(CompareLess(Abs(y), Float4(C::kRoundMagic)), rounded, y);
    return x - Float4(4.0f) * k;
}

// sin(pi/2 r) for r in [-1, 1].
inline Float4 QuarterSine(Float4 r)
{
    namespace C = VectorMathConstants;
    const Float4 s = r * r;
    Float4 q = Float4(C::kSine[4]);
    q = Float4(C::kSine[3]) + s * q;
    q = Float4(C::kSine[2]) + s * q;
    q = Float4(C::kSine[1]) + s * q;
    q = Float4(C::kSine[0]) + s * q;
    return r * q;
}

} // namespace VectorMathDetail

// sin(pi/2 x) per lane: x in quarter turns (x = 1 is a quarter period). Large
// |x| keep their float precision: lanes of 2^24 and more are whole multiples
// of 2. NaN and infinite lanes give NaN.
inline Float4 VectorSine(Float4 x)
{
    const Float4 r = VectorMathDetail::ReduceToHalfTurn(x);
    const Float4 a = Abs(r);
    const Float4 folded = Select(CompareGreater(a, Float4(1.0f)), Float4(2.0f) - a, a);
    return Xor(VectorMathDetail::QuarterSine(folded), SignOf(r));
}

// cos(pi/2 x) per lane, x in quarter turns; as VectorSine.
inline Float4 VectorCosine(Float4 x)
{
    const Float4 r = VectorMathDetail::ReduceToHalfTurn(x);
    return VectorMathDetail::QuarterSine(Float4(1.0f) - Abs(r));
}

} // namespace Quorvane
