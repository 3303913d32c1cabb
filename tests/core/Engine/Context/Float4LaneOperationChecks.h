// Checks of the integer, 64-bit and horizontal operations of Float4.h
// against scalar arithmetic. Included by one test file per implementation
// form; FLOAT4_CHECKS_SUITE names the suite.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

// Includes both ends of the signed range, whose order flips when read as unsigned: 0x80000000 is
// the smallest signed value but lies above 0x7FFFFFFF as unsigned.
const std::int32_t kInts[] = {0, 1, -1, 2, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u), 0x40000000, -0x40000001,
                              0x0000FFFF, static_cast<std::int32_t>(0xFFFF0000u), 12345678, -98765};

// Values around the 32-bit boundary make sums carry and differences borrow between the halves, as
// in 0xFFFFFFFF + 1 = 0x100000000. Some pairs share one half and differ in the other, such as
// 0x100000000 and 0x1FFFFFFFF, so a comparison must look at both halves.
const std::uint64_t kWides[] = {0u, 1u, 0xFFFFFFFFu, 0x100000000u, 0x1FFFFFFFFu, 0x7FFFFFFFFFFFFFFFu,
                                0x8000000000000000u, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFF00000000u, 123456789012345u};

// Calls check with two four-lane vectors for each ordered pair of values, 144 times for 12 values.
// Lanes 0 and 1 hold the pair both ways round, so one call sees a comparison in both directions.
// Lanes 2 and 3 take further values at offsets that wrap at count, which helps to expose lanes
// that get mixed up.
template <class F>
void ForEachQuad(const std::int32_t* values, std::size_t count, F check)
{
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j) {
            const std::int32_t a[4] = {values[i], values[j], values[(i + 3) % count], values[(j + 5) % count]};
            const std::int32_t b[4] = {values[j], values[i], values[(i + 7) % count], values[(j + 1) % count]};
            check(a, b);
        }
}

TEST(FLOAT4_CHECKS_SUITE, IntegerOperationsMatchScalarArithmeticInEveryLane)
{
    ForEachQuad(kInts, sizeof kInts / sizeof kInts[0], [](const std::int32_t* a, const std::int32_t* b) {
        const Int4 x = Int4::Load(a);
        const Int4 y = Int4(b[0], b[1], b[2], b[3]);
        std::uint8_t bytes[16];
        std::memcpy(bytes, a, sizeof bytes);
        const Int4 fromBytes = Int4::LoadBytes(bytes);
        std::int32_t stored[4];
        x.Store(stored);
        std::uint32_t signs = 0;
        for (int l = 0; l < 4; ++l) {
            // Unsigned comparison and logical shift need unsigned scalars: -1 becomes 0xFFFFFFFF,
            // which is above any other value, and shifted right by 26 it gives 63 instead of -1.
            const std::uint32_t ua = static_cast<std::uint32_t>(a[l]);
            const std::uint32_t ub = static_cast<std::uint32_t>(b[l]);
            // A true lane must have all 32 bits set; being merely non-zero is not enough.
            const std::int32_t all = -1;
            EXPECT_EQ(stored[l], a[l]);
            EXPECT_EQ(fromBytes.GetLane(l), a[l]);
            EXPECT_EQ((x ^ y).GetLane(l), a[l] ^ b[l]);
            // The first operand is the inverted one, so swapping the arguments changes the result.
            EXPECT_EQ(AndNot(x, y).GetLane(l), ~a[l] & b[l]);
            EXPECT_EQ(CompareEqual(x, y).GetLane(l), a[l] == b[l] ? all : 0);
            EXPECT_EQ(CompareGreater(x, y).GetLane(l), a[l] > b[l] ? all : 0);
            EXPECT_EQ(CompareLess(x, y).GetLane(l), a[l] < b[l] ? all : 0);
            EXPECT_EQ(CompareGreaterUnsigned(x, y).GetLane(l), ua > ub ? all : 0);
            EXPECT_EQ(CompareLessUnsigned(x, y).GetLane(l), ua < ub ? all : 0);
            EXPECT_EQ(Min(x, y).GetLane(l), a[l] < b[l] ? a[l] : b[l]);
            EXPECT_EQ(Max(x, y).GetLane(l), a[l] > b[l] ? a[l] : b[l]);
            EXPECT_EQ(Select(CompareLess(x, y), x, y).GetLane(l), a[l] < b[l] ? a[l] : b[l]);
            EXPECT_EQ(static_cast<std::uint32_t>(x.ShiftRightLogical<26>().GetLane(l)), ua >> 26);
            EXPECT_EQ(static_cast<std::uint32_t>(x.ShiftRightLogical<1>().GetLane(l)), ua >> 1);
            // The sign of lane l goes to bit l: with only lanes 1 and 3 negative, signs is 2 + 8 =
            // 10.
            signs |= static_cast<std::uint32_t>(a[l] < 0) << l;
        }
        EXPECT_EQ(x.SignBits(), signs);
    });
}

TEST(FLOAT4_CHECKS_SUITE, WideOperationsCarryBorrowAndCompareAcrossTheHalves)
{
    constexpr std::size_t n = sizeof kWides / sizeof kWides[0];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t a[4] = {kWides[i], kWides[j], kWides[(i + 1) % n], kWides[(j + 3) % n]};
            const std::uint64_t b[4] = {kWides[j], kWides[i], kWides[(i + 4) % n], kWides[(j + 2) % n]};
            const UInt64x4 x = UInt64x4::Load(a);
            const UInt64x4 y(b[0], b[1], b[2], b[3]);
            std::uint64_t sum[4], difference[4];
            (x + y).Store(sum);
            (x - y).Store(difference);
            // Each 64-bit comparison answers with one 32-bit lane per 64-bit lane, and Select
            // takes that narrow mask to choose between wide lanes.
            const Int4 greater = CompareGreater(x, y);
            const Int4 less = CompareLess(x, y);
            const Int4 greaterSigned = CompareGreaterSigned(x, y);
            const Int4 lessSigned = CompareLessSigned(x, y);
            const UInt64x4 chosen = Select(greater, x, y);
            for (int l = 0; l < 4; ++l) {
                const std::int64_t sa = static_cast<std::int64_t>(a[l]);
                const std::int64_t sb = static_cast<std::int64_t>(b[l]);
                EXPECT_EQ(x.GetLane(l), a[l]);
                // The scalar side wraps modulo 2^64, and the vector must too: 0xFFFFFFFFFFFFFFFF +
                // 1 is 0.
                EXPECT_EQ(sum[l], a[l] + b[l]) << a[l] << " + " << b[l];
                EXPECT_EQ(difference[l], a[l] - b[l]) << a[l] << " - " << b[l];
                // Here a true lane only has to be non-zero, unlike in the 32-bit checks.
                EXPECT_EQ(greater.GetLane(l) != 0, a[l] > b[l]);
                EXPECT_EQ(less.GetLane(l) != 0, a[l] < b[l]);
                EXPECT_EQ(greaterSigned.GetLane(l) != 0, sa > sb);
                EXPECT_EQ(lessSigned.GetLane(l) != 0, sa < sb);
                EXPECT_EQ(chosen.GetLane(l), a[l] > b[l] ? a[l] : b[l]);
            }
        }
    const Int4 narrow(-1, 0x7FFFFFFF, 0, static_cast<std::int32_t>(0x80000000u));
    // The lane -1 is 0xFFFFFFFF in 32 bits: zero extension leaves the upper half 0, sign extension
    // fills it with ones. 0x7FFFFFFF comes out the same both ways because its top bit is clear.
    const std::uint64_t zeroExtended[4] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0u, 0x80000000u};
    const std::uint64_t signExtended[4] = {0xFFFFFFFFFFFFFFFFu, 0x7FFFFFFFu, 0u, 0xFFFFFFFF80000000u};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(UInt64x4::ZeroExtend(narrow).GetLane(l), zeroExtended[l]);
        EXPECT_EQ(UInt64x4::SignExtend(narrow).GetLane(l), signExtended[l]);
    }
}

TEST(FLOAT4_CHECKS_SUITE, HorizontalSumsAddEachVectorsLanesInPairs)
{
    // The mixed magnitudes make rounding depend on the order of addition. In the second vector 1e8
    // + 1 rounds to 1e8 and -1e8 + 0.25 to -1e8, so adding in pairs gives 0, while adding from
    // left to right gives 0.25. The exact comparison below therefore fixes the pairing too.
    const float values[16] = {1.0f, 1e-8f, -1.0f, 3.5f, 1e8f, 1.0f, -1e8f, 0.25f,
                              -2.0f, 0.125f, 7.0f, 1e-3f, 0.1f, 0.2f, 0.3f, 0.4f};
    const Float4 sums = HorizontalSums(Float4::Load(values), Float4::Load(values + 4), Float4::Load(values + 8),
                                       Float4::Load(values + 12));
    for (int l = 0; l < 4; ++l) {
        const float* v = values + 4 * l;
        const float expected = (v[0] + v[1]) + (v[2] + v[3]);
        EXPECT_EQ(sums.GetLane(l), expected) << l;
    }
}

} // namespace
} // namespace Quorvane
