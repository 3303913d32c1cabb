#pragma once

#include <cstdint>
#include <cstring>

// Four-lane float and int vectors for the voice and effect code, which works
// on four voices (lanes) at once.
//
// On x86-64 they wrap SSE2 registers; elsewhere (the instrument's Arm cores,
// where the compiler emits NEON for them) GCC vector extensions. Both give
// the same results for every operation here: IEEE single precision with
// round-to-nearest, and Min/Max returning the second operand when a lane is
// NaN (the SSE rule). (Where the compiler fuses a multiply and an add, as GCC
// may on Arm, the last bit of such a pair can differ.) Define QUORVANE_FLOAT4_PORTABLE
// to use the vector-extension form on x86-64 as well.
#if defined(__SSE2__) && !defined(QUORVANE_FLOAT4_PORTABLE)
#define QUORVANE_FLOAT4_SSE2 1
#include <emmintrin.h>
#else
#define QUORVANE_FLOAT4_SSE2 0
#endif

namespace Quorvane {

#if QUORVANE_FLOAT4_SSE2
using Float4Native = __m128;
using Int4Native = __m128i;
#else
typedef float Float4Native __attribute__((vector_size(16)));
typedef std::int32_t Int4Native __attribute__((vector_size(16)));
#endif

class Int4;

// Four floats. Comparisons return lane masks (all bits set where true) as a
// Float4, for Select and the bitwise operations.
class Float4 {
public:
    Float4() : mValue{} {}
    explicit Float4(float all)
#if QUORVANE_FLOAT4_SSE2
        : mValue(_mm_set1_ps(all))
#else
        : mValue{all, all, all, all}
#endif
    {
    }
    Float4(float lane0, float lane1, float lane2, float lane3)
#if QUORVANE_FLOAT4_SSE2
        : mValue(_mm_setr_ps(lane0, lane1, lane2, lane3))
#else
        : mValue{lane0, lane1, lane2, lane3}
#endif
    {
    }
    explicit Float4(Float4Native value) : mValue(value) {}

    // From four floats anywhere in memory (no alignment needed).
    static Float4 Load(const float* source)
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_loadu_ps(source));
#else
        Float4Native value;
        std::memcpy(&value, source, sizeof value);
        return Float4(value);
#endif
    }
    void Store(float* destination) const
    {
#if QUORVANE_FLOAT4_SSE2
        _mm_storeu_ps(destination, mValue);
#else
        std::memcpy(destination, &mValue, sizeof mValue);
#endif
    }
    // One lane; slow, for tests and set-up code.
    float GetLane(int lane) const
    {
        float lanes[4];
        Store(lanes);
        return lanes[lane & 3];
    }

    Float4Native GetNative() const { return mValue; }

    friend Float4 operator+(Float4 a, Float4 b) { return Float4(Op(a.mValue, b.mValue, Add)); }
    friend Float4 operator-(Float4 a, Float4 b) { return Float4(Op(a.mValue, b.mValue, Sub)); }
    friend Float4 operator*(Float4 a, Float4 b) { return Float4(Op(a.mValue, b.mValue, Mul)); }
    friend Float4 operator/(Float4 a, Float4 b) { return Float4(Op(a.mValue, b.mValue, Div)); }
    friend Float4 operator-(Float4 a) { return Float4(0.0f) - a; }
    Float4& operator+=(Float4 b) { return *this = *this + b; }
    Float4& operator-=(Float4 b) { return *this = *this - b; }
    Float4& operator*=(Float4 b) { return *this = *this * b; }

    // Lane-wise a < b ? a : b and a > b ? a : b (b when a lane is NaN).
    friend Float4 Min(Float4 a, Float4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_min_ps(a.mValue, b.mValue));
#else
        return Float4(a.mValue < b.mValue ? a.mValue : b.mValue);
#endif
    }
    friend Float4 Max(Float4 a, Float4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_max_ps(a.mValue, b.mValue));
#else
        return Float4(a.mValue > b.mValue ? a.mValue : b.mValue);
#endif
    }

    friend Float4 CompareLess(Float4 a, Float4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_cmplt_ps(a.mValue, b.mValue));
#else
        return FromMask(a.mValue < b.mValue);
#endif
    }
    friend Float4 CompareGreater(Float4 a, Float4 b) { return CompareLess(b, a); }

    friend Float4 And(Float4 a, Float4 b) { return Float4(Bits(a.mValue, b.mValue, BitAnd)); }
    friend Float4 Or(Float4 a, Float4 b) { return Float4(Bits(a.mValue, b.mValue, BitOr)); }
    friend Float4 Xor(Float4 a, Float4 b) { return Float4(Bits(a.mValue, b.mValue, BitXor)); }
    // ~a & b
    friend Float4 AndNot(Float4 a, Float4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_andnot_ps(a.mValue, b.mValue));
#else
        return Float4((Float4Native)(~(Int4Native)(a.mValue) & (Int4Native)(b.mValue)));
#endif
    }
    // Lanes of `whereTrue` where `mask` is set, else of `whereFalse`.
    friend Float4 Select(Float4 mask, Float4 whereTrue, Float4 whereFalse)
    {
        return Or(And(mask, whereTrue), AndNot(mask, whereFalse));
    }

    friend Float4 Abs(Float4 a) { return AndNot(SignMask(), a); }
    // The sign bits of `a` (each lane -0.0f or +0.0f).
    friend Float4 SignOf(Float4 a) { return And(SignMask(), a); }

private:
    static Float4 SignMask() { return Float4(-0.0f); }

#if QUORVANE_FLOAT4_SSE2
    static __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    static __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
    static __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    static __m128 Div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
    static __m128 BitAnd(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
    static __m128 BitOr(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
    static __m128 BitXor(__m128 a, __m128 b) { return _mm_xor_ps(a, b); }
    template <class F>
    static __m128 Op(__m128 a, __m128 b, F f) { return f(a, b); }
    template <class F>
    static __m128 Bits(__m128 a, __m128 b, F f) { return f(a, b); }
#else
    static Float4Native Add(Float4Native a, Float4Native b) { return a + b; }
    static Float4Native Sub(Float4Native a, Float4Native b) { return a - b; }
    static Float4Native Mul(Float4Native a, Float4Native b) { return a * b; }
    static Float4Native Div(Float4Native a, Float4Native b) { return a / b; }
    static Int4Native BitAnd(Int4Native a, Int4Native b) { return a & b; }
    static Int4Native BitOr(Int4Native a, Int4Native b) { return a | b; }
    static Int4Native BitXor(Int4Native a, Int4Native b) { return a ^ b; }
    template <class F>
    static Float4Native Op(Float4Native a, Float4Native b, F f) { return f(a, b); }
    template <class F>
    static Float4Native Bits(Float4Native a, Float4Native b, F f)
    {
        return (Float4Native)(f((Int4Native)(a), (Int4Native)(b)));
    }
    static Float4 FromMask(Int4Native mask) { return Float4((Float4Native)(mask)); }
#endif

    Float4Native mValue;
};

// Four signed 32-bit integers, for exponent and mantissa work on Float4.
class Int4 {
public:
    Int4() : mValue{} {}
    explicit Int4(std::int32_t all)
#if QUORVANE_FLOAT4_SSE2
        : mValue(_mm_set1_epi32(all))
#else
        : mValue{all, all, all, all}
#endif
    {
    }
    explicit Int4(Int4Native value) : mValue(value) {}

    Int4Native GetNative() const { return mValue; }

    // Rounds toward zero; lanes outside the int32 range are undefined.
    static Int4 Truncate(Float4 value)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_cvttps_epi32(value.GetNative()));
#else
        return Int4(__builtin_convertvector(value.GetNative(), Int4Native));
#endif
    }
    Float4 ToFloat() const
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_cvtepi32_ps(mValue));
#else
        return Float4(__builtin_convertvector(mValue, Float4Native));
#endif
    }
    static Int4 BitsOf(Float4 value)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_castps_si128(value.GetNative()));
#else
        return Int4((Int4Native)(value.GetNative()));
#endif
    }
    Float4 AsFloat4() const
    {
#if QUORVANE_FLOAT4_SSE2
        return Float4(_mm_castsi128_ps(mValue));
#else
        return Float4((Float4Native)(mValue));
#endif
    }

    friend Int4 operator+(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_add_epi32(a.mValue, b.mValue));
#else
        return Int4(a.mValue + b.mValue);
#endif
    }
    friend Int4 operator-(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_sub_epi32(a.mValue, b.mValue));
#else
        return Int4(a.mValue - b.mValue);
#endif
    }
    friend Int4 operator&(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_and_si128(a.mValue, b.mValue));
#else
        return Int4(a.mValue & b.mValue);
#endif
    }
    friend Int4 operator|(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_or_si128(a.mValue, b.mValue));
#else
        return Int4(a.mValue | b.mValue);
#endif
    }

    template <int Bits>
    Int4 ShiftLeft() const
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_slli_epi32(mValue, Bits));
#else
        return Int4(mValue << Bits);
#endif
    }
    // Arithmetic: the sign bit is copied in.
    template <int Bits>
    Int4 ShiftRight() const
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_srai_epi32(mValue, Bits));
#else
        return Int4(mValue >> Bits);
#endif
    }

private:
    Int4Native mValue;
};

} // namespace Quorvane
