/*
 * Checks the parsing of integers and decimals from text, mostly through tables of cases fed to
 * parameterized tests. Each parse returns whether the text was accepted and writes the number to
 * an output argument, which has to keep its old value on failure. The two parsers differ in what
 * they accept: integers out of range are rejected, while decimals overflow to infinity or shrink
 * to zero.
 */
#include "Storage/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Quorvane {
namespace {

struct IntegerCase {
    const char* text;
    bool parses;
    // Ignored when parses is false; the test then expects its own starting value instead.
    std::int64_t value;
};

class IntegerTextTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextTest, ParsesLikeTheNumberParser)
{
    const IntegerCase& c = GetParam();
    // A starting value that no row expects as a result, so a failed parse that wrote to the output
    // would show.
    std::int64_t value = -999;
    EXPECT_EQ(TryParseInteger(c.text, value), c.parses) << c.text;
    EXPECT_EQ(value, c.parses ? c.value : -999) << c.text;
}

// Commas are skipped wherever they stand, so "12,34" reads as 1234. Spaces and tabs may lead but a
// trailing space is refused. Both 64-bit limits parse, and one above the maximum fails instead of
// being clamped.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerTextTest,
    testing::Values(IntegerCase{"0", true, 0}, IntegerCase{"+12", true, 12}, IntegerCase{"-12", true, -12},
        IntegerCase{"1,234,567", true, 1234567}, IntegerCase{"12,34", true, 1234}, IntegerCase{" \t7", true, 7},
        IntegerCase{"7 ", false, 0}, IntegerCase{"", false, 0}, IntegerCase{"   ", false, 0},
        IntegerCase{"-", false, 0}, IntegerCase{"1.5", false, 0}, IntegerCase{"0x10", false, 0},
        IntegerCase{"--1", false, 0}, IntegerCase{"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
        IntegerCase{"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
        IntegerCase{"9223372036854775808", false, 0}, IntegerCase{"99999999999999999999", false, 0}));

TEST(NumberTextTest, Int32Limits)
{
    std::int32_t value = 0;
    EXPECT_TRUE(TryParseInteger("2147483647", value));
    EXPECT_EQ(value, 2147483647);
    EXPECT_TRUE(TryParseInteger("-2,147,483,648", value));
    EXPECT_EQ(value, std::numeric_limits<std::int32_t>::min());
    // One above the 32-bit maximum fails, and the output still holds the minimum from the parse
    // before it.
    EXPECT_FALSE(TryParseInteger("2147483648", value));
    EXPECT_EQ(value, std::numeric_limits<std::int32_t>::min());
}

struct DecimalCase {
    const char* text;
    bool parses;
    double value;
};

class DecimalTextTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTextTest, Parses)
{
    const DecimalCase& c = GetParam();
    double value = -999.0;
    EXPECT_EQ(TryParseDecimal(c.text, value), c.parses) << c.text;
    // EXPECT_DOUBLE_EQ allows a few units of rounding in the last place, while the untouched
    // starting value must match exactly.
    if (c.parses)
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    else
        EXPECT_EQ(value, -999.0) << c.text;
}

const double kInf = std::numeric_limits<double>::infinity();

// Unlike integers, decimals may have trailing spaces. A comma is no decimal point: "1,5" gives 15.
// An exponent needs digits, and "inf" is accepted where "infinity" and hexadecimal forms are not.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalTextTest,
    testing::Values(DecimalCase{"1.5", true, 1.5}, DecimalCase{"-0.25", true, -0.25}, DecimalCase{"+3", true, 3.0},
        DecimalCase{"  2.5  ", true, 2.5}, DecimalCase{"1,000.5", true, 1000.5}, DecimalCase{".5", true, 0.5},
        DecimalCase{"5.", true, 5.0}, DecimalCase{"1e3", true, 1000.0}, DecimalCase{"2.5E-1", true, 0.25},
        DecimalCase{"inf", true, kInf}, DecimalCase{"-inf", true, -kInf}, DecimalCase{"1e999", true, kInf},
        DecimalCase{"-1e999", true, -kInf}, DecimalCase{"1e-999", true, 0.0}, DecimalCase{"", false, 0},
        DecimalCase{".", false, 0}, DecimalCase{"1.2.3", false, 0}, DecimalCase{"1e", false, 0},
        DecimalCase{"abc", false, 0}, DecimalCase{"1 2", false, 0}, DecimalCase{"0x1p3", false, 0},
        DecimalCase{"infinity", false, 0}, DecimalCase{"1,5", true, 15.0}));

TEST(NumberTextTest, NanParses)
{
    // NaN is unequal even to itself, so it cannot go in the table and is tested with isnan.
    double value = 0.0;
    EXPECT_TRUE(TryParseDecimal("nan", value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(NumberTextTest, TinyFractionWithoutExponentReadsAsZero)
{
    // This is 1e-401, far below the smallest double, so it reads as zero; starting from -1 shows
    // that the zero was really written. The 401-digit number after it is 1e400, above the largest
    // double of about 1.8e308, and becomes infinity.
    const std::string text = "0." + std::string(400, '0') + "1";
    double value = -1.0;
    EXPECT_TRUE(TryParseDecimal(text, value));
    EXPECT_EQ(value, 0.0);
    const std::string huge = "1" + std::string(400, '0');
    EXPECT_TRUE(TryParseDecimal(huge, value));
    EXPECT_EQ(value, kInf);
}

} // namespace
} // namespace Quorvane
