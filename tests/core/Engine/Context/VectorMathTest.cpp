/*
 * Holds the four-lane exp2, log, sine and cosine to two standards: bit equality with a scalar
 * reference, and a bounded error against the C library computed in double. Sweep() makes the
 * inputs, RunAndCompareWithReference() does the bit check and hands back results that line up with
 * the inputs, and each accuracy test then keeps the worst error it meets. Separate tests pin the
 * edges, where exp2 and log clamp but sine and cosine give NaN, and the Float4 operations.
 */
#include "Engine/Context/VectorMath.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Float4.h"
#include "Engine/Context/VectorMathReference.h"

namespace Quorvane {
namespace {

// Stated accuracies (see VectorMath.h).
constexpr double kExp2RelativeTolerance = 2e-7;
// The logarithm passes through 0 at x = 1, where a relative error has no meaning, so inputs from
// 0.5 to 2 get an absolute bound.
constexpr double kLogAbsoluteToleranceNearOne = 1e-7;
constexpr double kLogRelativeTolerance = 2e-7;
constexpr double kSineAbsoluteTolerance = 2.5e-7;

std::uint32_t Bits(float value)
{
    // Comparing bits tells +0 from -0, which == does not; memcpy reads them without breaking the
    // aliasing rules.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Runs the four-lane function over `inputs` four at a time, each input in
// every lane position once, and checks that every lane gives the scalar
// reference's bits. Returns the lane-0 results.
std::vector<float> RunAndCompareWithReference(const std::vector<float>& inputs, Float4 (*vectorForm)(Float4),
                                              float (*scalarForm)(float))
{
    std::vector<float> results(inputs.size());
    const std::size_t n = inputs.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Neighbouring inputs in the other lanes catch lane mix-ups.
        const int lane = static_cast<int>(i % 4);
        float lanes[4];
        // With 10 inputs and i = 9, lane is 1 and the lanes take inputs 8, 9, 0 and 1: the modulo
        // fills up a last incomplete group from the start.
        for (int l = 0; l < 4; ++l)
            lanes[l] = inputs[(i + n + static_cast<std::size_t>(l - lane)) % n];
        const Float4 out = vectorForm(Float4::Load(lanes));
        for (int l = 0; l < 4; ++l) {
            const float expected = scalarForm(lanes[l]);
            const float got = out.GetLane(l);
            // Two NaNs match whatever their payload bits; anything else must agree to the last
            // bit.
            if (Bits(got) != Bits(expected) && !(std::isnan(got) && std::isnan(expected)))
                ADD_FAILURE() << "lane " << l << " x=" << lanes[l] << " vector " << got << " reference " << expected;
        }
        // This lane holds inputs[i] itself, so results[i] can be compared with inputs[i].
        results[i] = out.GetLane(lane);
    }
    return results;
}

std::vector<float> Sweep(double from, double to, double step)
{
    // Both ends count. The callers' steps are powers of two, so repeated adding stays exact and a
    // sweep from 0.5 to 2 does reach 2.
    std::vector<float> values;
    for (double x = from; x <= to; x += step)
        values.push_back(static_cast<float>(x));
    return values;
}

TEST(VectorMathTest, Exp2MatchesLibmOverItsRange)
{
    const std::vector<float> inputs = Sweep(-126.0, 127.999, 1.0 / 1024.0);
    const std::vector<float> results = RunAndCompareWithReference(inputs, VectorExp2, VectorMathReference::Exp2);
    double worst = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double expected = std::exp2(static_cast<double>(inputs[i]));
        worst = std::max(worst, std::fabs(results[i] - expected) / expected);
    }
    EXPECT_LT(worst, kExp2RelativeTolerance);
}

TEST(VectorMathTest, Exp2IsExactAtWholeNumbersAndFiniteAtTheTop)
{
    for (int k = -126; k <= 127; ++k)
        EXPECT_EQ(VectorExp2(Float4(static_cast<float>(k))).GetLane(0), std::ldexp(1.0f, k)) << k;
    // 2^128 does not exist in float: the largest float, never +inf.
    const float inf = std::numeric_limits<float>::infinity();
    // Lane 3 lies just under 128, so its true result still fits a float; it is checked for being
    // finite but not for an exact value.
    const Float4 top = VectorExp2(Float4(128.0f, 1000.0f, inf, 127.99999f));
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_TRUE(std::isfinite(top.GetLane(lane))) << lane;
        EXPECT_LE(top.GetLane(lane), FLT_MAX);
    }
    EXPECT_EQ(top.GetLane(0), FLT_MAX);
    EXPECT_EQ(top.GetLane(2), FLT_MAX);
}

TEST(VectorMathTest, Exp2ClampsBelowMinus127)
{
    // The value at -127 is the reference for everything below it, for -infinity and for NaN. The
    // 1e-44 further down is about seven steps of the smallest subnormal, 1.4e-45.
    const float bottom = VectorExp2(Float4(-127.0f)).GetLane(0);
    EXPECT_EQ(VectorExp2(Float4(-1000.0f)).GetLane(0), bottom);
    EXPECT_EQ(VectorExp2(Float4(-std::numeric_limits<float>::infinity())).GetLane(0), bottom);
    // Subnormal results (unless flush-to-zero is on), close to 2^x.
    for (float x : {-127.0f, -126.75f, -126.25f})
        EXPECT_NEAR(VectorExp2(Float4(x)).GetLane(0), std::exp2(x), 1e-44) << x;
    EXPECT_EQ(VectorExp2(Float4(std::numeric_limits<float>::quiet_NaN())).GetLane(0), bottom);
}

TEST(VectorMathTest, LogMatchesLibmOverAllFloats)
{
    // Every binade, 512 points each, and densely around 1 where ln is small.
    std::vector<float> inputs;
    for (double u = -126.0; u < 128.0; u += 1.0 / 512.0)
        inputs.push_back(static_cast<float>(std::exp2(u)));
    inputs.pop_back();  // keep below FLT_MAX's binade end
    for (float x : Sweep(0.5, 2.0, 1.0 / 65536.0))
        inputs.push_back(x);
    const std::vector<float> results = RunAndCompareWithReference(inputs, VectorLog, VectorMathReference::Log);
    double worstAbsolute = 0, worstRelative = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double expected = std::log(static_cast<double>(inputs[i]));
        const double error = std::fabs(results[i] - expected);
        // Outside this range |ln x| is above 0.69, so the division below cannot blow up.
        if (inputs[i] >= 0.5f && inputs[i] <= 2.0f)
            worstAbsolute = std::max(worstAbsolute, error);
        else
            worstRelative = std::max(worstRelative, error / std::fabs(expected));
    }
    EXPECT_LT(worstAbsolute, kLogAbsoluteToleranceNearOne);
    EXPECT_LT(worstRelative, kLogRelativeTolerance);
    EXPECT_EQ(VectorLog(Float4(1.0f)).GetLane(0), 0.0f);
}

TEST(VectorMathTest, LogTakesTinyZeroNegativeAndNaNAsTheSmallestNormal)
{
    const float floor = VectorLog(Float4(FLT_MIN)).GetLane(0);
    // -126 ln 2 is about -87.34, where neighbouring floats lie 7.6e-6 apart, so 2e-5 allows fewer
    // than three steps.
    EXPECT_NEAR(floor, -126.0 * std::log(2.0), 2e-5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Float4 low = VectorLog(Float4(0.0f, -5.0f, 1e-40f, nan));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(low.GetLane(lane), floor) << lane;
    const float top = VectorLog(Float4(std::numeric_limits<float>::infinity())).GetLane(0);
    EXPECT_NEAR(top, std::log(static_cast<double>(FLT_MAX)), 2e-5);
}

// sin and cos of x quarter turns, reduced exactly in double.
double QuarterTurnSine(float x)
{
    // The period is four quarter turns: x = 5 becomes 1 and gives sin(pi/2) = 1, while x = -5
    // keeps its sign and gives -1.
    return std::sin(M_PI / 2.0 * std::fmod(static_cast<double>(x), 4.0));
}
double QuarterTurnCosine(float x)
{
    return std::cos(M_PI / 2.0 * std::fmod(static_cast<double>(x), 4.0));
}

struct TrigCase {
    const char* name;
    Float4 (*vectorForm)(Float4);
    float (*scalarForm)(float);
    double (*libm)(float);
};

class VectorTrigTest : public testing::TestWithParam<TrigCase> {};

TEST_P(VectorTrigTest, MatchesLibmOverASweep)
{
    const TrigCase& c = GetParam();
    std::vector<float> inputs = Sweep(-1024.0, 1024.0, 1.0 / 512.0);
    for (float x : Sweep(-4.0, 4.0, 1.0 / 65536.0))
        inputs.push_back(x);
    const std::vector<float> results = RunAndCompareWithReference(inputs, c.vectorForm, c.scalarForm);
    double worst = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        worst = std::max(worst, std::fabs(results[i] - c.libm(inputs[i])));
    EXPECT_LT(worst, kSineAbsoluteTolerance);
}

TEST_P(VectorTrigTest, ZerosAreExactAndLargeOrBadInputsBehave)
{
    const TrigCase& c = GetParam();
    for (int k = -64; k <= 64; ++k) {
        const float x = static_cast<float>(k);
        // At whole quarter turns the reference is about 0 or about +-1, and the rounding of pi
        // leaves a zero at around 1e-16, hence the 0.5. Sine is tested at even k, cosine at odd k.
        if (std::fabs(c.libm(x)) < 0.5) {
            EXPECT_EQ(c.vectorForm(Float4(x)).GetLane(0), 0.0f) << k;
        }
    }
    // From 2^24 on, floats are even: sine 0, cosine +-1.
    for (float x : {16777216.0f, 16777218.0f, 1e30f})
        EXPECT_NEAR(c.vectorForm(Float4(x)).GetLane(0), c.libm(x), kSineAbsoluteTolerance) << x;
    EXPECT_TRUE(std::isnan(c.vectorForm(Float4(std::numeric_limits<float>::infinity())).GetLane(0)));
    EXPECT_TRUE(std::isnan(c.vectorForm(Float4(std::numeric_limits<float>::quiet_NaN())).GetLane(0)));
}

// The last argument makes the name field the test's suffix, as in MatchesLibmOverASweep/Sine, so
// it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    QuarterTurns, VectorTrigTest,
    testing::Values(TrigCase{"Sine", VectorSine, VectorMathReference::Sine, QuarterTurnSine},
                    TrigCase{"Cosine", VectorCosine, VectorMathReference::Cosine, QuarterTurnCosine}),
    [](const testing::TestParamInfo<TrigCase>& info) { return std::string(info.param.name); });

TEST(VectorMathTest, SineIsOdd)
{
    for (float x : Sweep(0.0, 8.0, 1.0 / 256.0)) {
        const float plus = VectorSine(Float4(x)).GetLane(0);
        const float minus = VectorSine(Float4(-x)).GetLane(0);
        ASSERT_EQ(plus, -minus) << x;
    }
}

// When either lane is NaN the result is the second operand: Min(NaN, 2) is 2, Min(1, NaN) is NaN.
// Order therefore matters in a clamp: Min(x, limit) drops a NaN x, Min(limit, x) keeps it.
TEST(Float4Test, MinMaxFollowTheSecondOperandForNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Float4 a(nan, 1.0f, 3.0f, -0.0f);
    const Float4 b(2.0f, nan, 2.0f, 0.0f);
    const Float4 low = Min(a, b);
    const Float4 high = Max(a, b);
    EXPECT_EQ(low.GetLane(0), 2.0f);
    EXPECT_TRUE(std::isnan(low.GetLane(1)));
    EXPECT_EQ(low.GetLane(2), 2.0f);
    EXPECT_EQ(high.GetLane(0), 2.0f);
    EXPECT_TRUE(std::isnan(high.GetLane(1)));
    EXPECT_EQ(high.GetLane(2), 3.0f);
}

TEST(Float4Test, SelectAndLaneArithmetic)
{
    const Float4 a(1.0f, 2.0f, 3.0f, 4.0f);
    const Float4 b(10.0f, 20.0f, 30.0f, 40.0f);
    // The mask is set where a > 2.5, in lanes 2 and 3, and those take b.
    const Float4 picked = Select(CompareGreater(a, Float4(2.5f)), b, a);
    const float expected[4] = {1.0f, 2.0f, 30.0f, 40.0f};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(picked.GetLane(lane), expected[lane]);
        EXPECT_EQ((a * b - a).GetLane(lane), a.GetLane(lane) * b.GetLane(lane) - a.GetLane(lane));
        EXPECT_EQ(Abs(-a).GetLane(lane), a.GetLane(lane));
    }
    // Truncation goes towards zero; a floor would give -3.
    EXPECT_EQ(Int4::Truncate(Float4(-2.75f)).ToFloat().GetLane(0), -2.0f);
}

} // namespace
} // namespace Quorvane
