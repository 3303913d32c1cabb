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
typedef std::uint32_t UInt4Native __attribute__((vector_size(16)));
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

    // Lane i holds the sum of the four lanes of the i-th argument, added as
    // (x0 + x1) + (x2 + x3). For dot products computed one vector per lane.
    friend Float4 HorizontalSums(Float4 a, Float4 b, Float4 c, Float4 d)
    {
#if QUORVANE_FLOAT4_SSE2
        const __m128 ab01 = _mm_unpacklo_ps(a.mValue, b.mValue); // a0 b0 a1 b1
        const __m128 ab23 = _mm_unpackhi_ps(a.mValue, b.mValue); // a2 b2 a3 b3
        const __m128 cd01 = _mm_unpacklo_ps(c.mValue, d.mValue);
        const __m128 cd23 = _mm_unpackhi_ps(c.mValue, d.mValue);
        const __m128 x0 = _mm_movelh_ps(ab01, cd01);             // a0 b0 c0 d0
        const __m128 x1 = _mm_movehl_ps(cd01, ab01);             // a1 b1 c1 d1
        const __m128 x2 = _mm_movelh_ps(ab23, cd23);
        const __m128 x3 = _mm_movehl_ps(cd23, ab23);
        return Float4(_mm_add_ps(_mm_add_ps(x0, x1), _mm_add_ps(x2, x3)));
#else
        const Int4Native lo = {0, 4, 1, 5};
        const Int4Native hi = {2, 6, 3, 7};
        const Float4Native ab01 = __builtin_shuffle(a.mValue, b.mValue, lo);
        const Float4Native ab23 = __builtin_shuffle(a.mValue, b.mValue, hi);
        const Float4Native cd01 = __builtin_shuffle(c.mValue, d.mValue, lo);
        const Float4Native cd23 = __builtin_shuffle(c.mValue, d.mValue, hi);
        const Int4Native first = {0, 1, 4, 5};
        const Int4Native second = {2, 3, 6, 7};
        const Float4Native x0 = __builtin_shuffle(ab01, cd01, first);
        const Float4Native x1 = __builtin_shuffle(ab01, cd01, second);
        const Float4Native x2 = __builtin_shuffle(ab23, cd23, first);
        const Float4Native x3 = __builtin_shuffle(ab23, cd23, second);
        return Float4((x0 + x1) + (x2 + x3));
#endif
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
    Int4(std::int32_t lane0, std::int32_t lane1, std::int32_t lane2, std::int32_t lane3)
#if QUORVANE_FLOAT4_SSE2
        : mValue(_mm_setr_epi32(lane0, lane1, lane2, lane3))
#else
        : mValue{lane0, lane1, lane2, lane3}
#endif
    {
    }
    explicit Int4(Int4Native value) : mValue(value) {}

    Int4Native GetNative() const { return mValue; }

    // From four integers anywhere in memory (no alignment needed).
    static Int4 Load(const std::int32_t* source) { return LoadBytes(source); }
    static Int4 Load(const std::uint32_t* source) { return LoadBytes(source); }
    // The 16 bytes at `source` (no alignment needed), lane 0 first, each lane
    // little-endian.
    static Int4 LoadBytes(const void* source)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_loadu_si128(static_cast<const __m128i*>(source)));
#else
        Int4Native value;
        std::memcpy(&value, source, sizeof value);
        return Int4(value);
#endif
    }
    void Store(std::int32_t* destination) const { StoreBytes(destination); }
    void Store(std::uint32_t* destination) const { StoreBytes(destination); }
    void StoreBytes(void* destination) const
    {
#if QUORVANE_FLOAT4_SSE2
        _mm_storeu_si128(static_cast<__m128i*>(destination), mValue);
#else
        std::memcpy(destination, &mValue, sizeof mValue);
#endif
    }
    // One lane; slow, for tests and set-up code.
    std::int32_t GetLane(int lane) const
    {
        std::int32_t lanes[4];
        Store(lanes);
        return lanes[lane & 3];
    }
    // Bit i set where lane i is negative (the sign bit of each lane): turns
    // a lane mask into lane bits.
    std::uint32_t SignBits() const
    {
#if QUORVANE_FLOAT4_SSE2
        return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mValue)));
#else
        std::uint32_t bits = 0;
        for (int lane = 0; lane < 4; ++lane)
            bits |= static_cast<std::uint32_t>(mValue[lane] < 0) << lane;
        return bits;
#endif
    }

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
        // Wraps around as the SSE2 lanes do (unsigned: no signed overflow).
        return Int4((Int4Native)((UInt4Native)a.mValue + (UInt4Native)b.mValue));
#endif
    }
    friend Int4 operator-(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_sub_epi32(a.mValue, b.mValue));
#else
        return Int4((Int4Native)((UInt4Native)a.mValue - (UInt4Native)b.mValue));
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

    friend Int4 operator^(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_xor_si128(a.mValue, b.mValue));
#else
        return Int4(a.mValue ^ b.mValue);
#endif
    }
    // ~a & b
    friend Int4 AndNot(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_andnot_si128(a.mValue, b.mValue));
#else
        return Int4(~a.mValue & b.mValue);
#endif
    }
    // Lanes of `whereTrue` where `mask` is set, else of `whereFalse`.
    friend Int4 Select(Int4 mask, Int4 whereTrue, Int4 whereFalse)
    {
        return (mask & whereTrue) | AndNot(mask, whereFalse);
    }

    // Lane masks (all ones where true), signed and unsigned.
    friend Int4 CompareEqual(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_cmpeq_epi32(a.mValue, b.mValue));
#else
        return Int4(a.mValue == b.mValue);
#endif
    }
    friend Int4 CompareGreater(Int4 a, Int4 b)
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_cmpgt_epi32(a.mValue, b.mValue));
#else
        return Int4(a.mValue > b.mValue);
#endif
    }
    friend Int4 CompareLess(Int4 a, Int4 b) { return CompareGreater(b, a); }
    friend Int4 CompareGreaterUnsigned(Int4 a, Int4 b)
    {
        const Int4 bias(static_cast<std::int32_t>(0x80000000u));
        return CompareGreater(a ^ bias, b ^ bias);
    }
    friend Int4 CompareLessUnsigned(Int4 a, Int4 b) { return CompareGreaterUnsigned(b, a); }

    // Signed lane-wise minimum and maximum.
    friend Int4 Min(Int4 a, Int4 b) { return Select(CompareLess(a, b), a, b); }
    friend Int4 Max(Int4 a, Int4 b) { return Select(CompareGreater(a, b), a, b); }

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
    // Logical: zeros are shifted in.
    template <int Bits>
    Int4 ShiftRightLogical() const
    {
#if QUORVANE_FLOAT4_SSE2
        return Int4(_mm_srli_epi32(mValue, Bits));
#else
        return Int4((Int4Native)((UInt4Native)(mValue) >> Bits));
#endif
    }

private:
    Int4Native mValue;
};

// Four unsigned 64-bit integers (sample positions), held as their low and
// high 32-bit halves so that every operation runs on Int4. Arithmetic wraps
// modulo 2^64. Comparisons return 32-bit lane masks as an Int4.
class UInt64x4 {
public:
    UInt64x4() = default;
    UInt64x4(Int4 low, Int4 high) : mLow(low), mHigh(high) {}
    UInt64x4(std::uint64_t lane0, std::uint64_t lane1, std::uint64_t lane2, std::uint64_t lane3)
        : mLow(Low(lane0), Low(lane1), Low(lane2), Low(lane3)),
          mHigh(High(lane0), High(lane1), High(lane2), High(lane3))
    {
    }

    static UInt64x4 Load(const std::uint64_t* source)
    {
        return UInt64x4(source[0], source[1], source[2], source[3]);
    }
    void Store(std::uint64_t* destination) const
    {
#if QUORVANE_FLOAT4_SSE2
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                         _mm_unpacklo_epi32(mLow.GetNative(), mHigh.GetNative()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2),
                         _mm_unpackhi_epi32(mLow.GetNative(), mHigh.GetNative()));
#else
        const Int4Native first = {0, 4, 1, 5};
        const Int4Native second = {2, 6, 3, 7};
        const Int4Native lanes01 = __builtin_shuffle(mLow.GetNative(), mHigh.GetNative(), first);
        const Int4Native lanes23 = __builtin_shuffle(mLow.GetNative(), mHigh.GetNative(), second);
        std::memcpy(destination, &lanes01, sizeof lanes01);
        std::memcpy(destination + 2, &lanes23, sizeof lanes23);
#endif
    }
    // One lane; slow, for tests and set-up code.
    std::uint64_t GetLane(int lane) const
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(mHigh.GetLane(lane))) << 32) |
               static_cast<std::uint32_t>(mLow.GetLane(lane));
    }

    // Each lane of `value` read as unsigned (high half 0) or as signed
    // (high half its sign).
    static UInt64x4 ZeroExtend(Int4 value) { return UInt64x4(value, Int4(0)); }
    static UInt64x4 SignExtend(Int4 value) { return UInt64x4(value, value.ShiftRight<31>()); }

    Int4 GetLow() const { return mLow; }
    Int4 GetHigh() const { return mHigh; }

    friend UInt64x4 operator+(UInt64x4 a, UInt64x4 b)
    {
        const Int4 low = a.mLow + b.mLow;
        const Int4 carry = CompareLessUnsigned(low, a.mLow); // -1 where the low half wrapped
        return UInt64x4(low, (a.mHigh + b.mHigh) - carry);
    }
    friend UInt64x4 operator-(UInt64x4 a, UInt64x4 b)
    {
        const Int4 borrow = CompareLessUnsigned(a.mLow, b.mLow);
        return UInt64x4(a.mLow - b.mLow, (a.mHigh - b.mHigh) + borrow);
    }

    friend Int4 CompareGreater(UInt64x4 a, UInt64x4 b)
    {
        return CompareGreaterUnsigned(a.mHigh, b.mHigh) |
               (CompareEqual(a.mHigh, b.mHigh) & CompareGreaterUnsigned(a.mLow, b.mLow));
    }
    friend Int4 CompareLess(UInt64x4 a, UInt64x4 b) { return CompareGreater(b, a); }
    // As above with both operands read as signed 64-bit integers.
    friend Int4 CompareGreaterSigned(UInt64x4 a, UInt64x4 b)
    {
        return CompareGreater(a.mHigh, b.mHigh) |
               (CompareEqual(a.mHigh, b.mHigh) & CompareGreaterUnsigned(a.mLow, b.mLow));
    }
    friend Int4 CompareLessSigned(UInt64x4 a, UInt64x4 b) { return CompareGreaterSigned(b, a); }

    friend UInt64x4 Select(Int4 mask, UInt64x4 whereTrue, UInt64x4 whereFalse)
    {
        return UInt64x4(Select(mask, whereTrue.mLow, whereFalse.mLow), Select(mask, whereTrue.mHigh, whereFalse.mHigh));
    }

private:
    static std::int32_t Low(std::uint64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }
    static std::int32_t High(std::uint64_t value)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32));
    }

    Int4 mLow;
    Int4 mHigh;
};

} // namespace Quorvane
