/*
 * Checks the conversion between integer values and the text shown for them, with and without
 * decimals, and the helper that picks decimal places for a magnitude. The two directions round
 * differently: exact halves go away from zero when a value is shown, but to the even neighbour
 * when text is read. The decimal and integer converters also treat malformed text differently, so
 * one cannot simply replace the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/DecimalPlacesForMagnitude.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {
namespace {

// The number shown is value divided by scale, so value 25 at scale 20 gives "1.25".
struct ToTextCase {
    int scale;
    bool showPlus;
    int value;
    const char* text;
};

TEST(DecimalNumberParameterTextConverterTest, ValueToText)
{
    // The plus sign is for positive values only; zero stays unsigned. Scale 1 shows no decimal
    // point, although GetDecimalPlaces reports 1 for it. At scale 4 the value 1 is 0.25, which one
    // decimal place turns into "0.3".
    const ToTextCase cases[] = {
        {10, false, 125, "12.5"},   {10, false, -5, "-0.5"},    {10, false, 0, "0.0"},
        {100, true, 150, "+1.50"},  {100, true, -150, "-1.50"}, {100, true, 0, "0.00"},
        {20, false, 25, "1.25"},    {1, true, 7, "+7"},         {1, true, -7, "-7"},
        {1, false, 7, "7"},         {1000, false, 1, "0.001"},  {1000, true, -1234, "-1.234"},
        {2, false, 3, "1.5"},       {10000, false, 5, "0.0005"}, {101, false, 101, "1.000"},
        // Exact halves round away from zero.
        {4, false, 1, "0.3"},       {4, false, -1, "-0.3"},     {200, false, -1, "-0.005"},
        {10, true, 1, "+0.1"},
    };
    for (const ToTextCase& c : cases) {
        const DecimalNumberParameterTextConverter converter(c.scale, c.showPlus);
        EXPECT_EQ(converter.ConvertValueToText(c.value), c.text)
            << "scale " << c.scale << " value " << c.value;
    }
}

TEST(DecimalNumberParameterTextConverterTest, DecimalPlacesFollowTheScale)
{
    // The count is the smallest number of places, at least one, whose power of ten reaches the
    // scale: 100 needs two, 101 already needs three.
    const struct {
        int scale;
        int places;
    } cases[] = {{1, 1}, {2, 1}, {10, 1}, {11, 2}, {20, 2}, {100, 2}, {101, 3}, {1000, 3}, {10000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(DecimalNumberParameterTextConverter(c.scale, false).GetDecimalPlaces(), c.places) << c.scale;
}

struct FromTextCase {
    int scale;
    const char* text;
    int value;
};

TEST(DecimalNumberParameterTextConverterTest, TextToValue)
{
    // The parsed number is multiplied by the scale and then rounded, so "1.25" at scale 10 is 12.5
    // and becomes 12, while "1.35" becomes 14. Commas are dropped and outer spaces ignored.
    // Trailing letters make the whole text read as 0, and huge numbers stop at the int limits.
    const FromTextCase cases[] = {
        {10, "12.34", 123},  {10, "1,000", 10000}, {10, "abc", 0},      {10, "", 0},
        {10, " 7 ", 70},     {10, "-0.5", -5},     {10, "+2", 20},      {10, "1.25", 12},  // ties to even
        {10, "1.35", 14},    {100, "1.5", 150},    {1, "3.5", 4},       {1, "2.5", 2},
        {10, "12abc", 0},    {10, "inf", 0},       {10, "nan", 0},      {10, "1e2", 1000},
        {10, "1e30", 2147483647}, {10, "-1e30", -2147483647 - 1},
    };
    for (const FromTextCase& c : cases) {
        const DecimalNumberParameterTextConverter converter(c.scale, false);
        EXPECT_EQ(converter.ConvertTextToValue(c.text), c.value) << "scale " << c.scale << " text '" << c.text << "'";
    }
}

TEST(DecimalNumberParameterTextConverterTest, TextRoundTripsThroughTheShownForm)
{
    // The shown form carries a plus sign, as in "+40.00" for 4000, so the reader has to accept
    // what the writer produces.
    const DecimalNumberParameterTextConverter converter(100, true);
    for (int value : {-12345, -1, 0, 1, 99, 100, 4000, 30000})
        EXPECT_EQ(converter.ConvertTextToValue(converter.ConvertValueToText(value)), value) << value;
}

TEST(IntegerNumberParameterTextConverterTest, ValueToText)
{
    const auto& plain = IntegerNumberParameterTextConverter<false>::GetInstance();
    const auto& signedForm = IntegerNumberParameterTextConverter<true>::GetInstance();
    EXPECT_EQ(signedForm.ConvertValueToText(0), "0");
    EXPECT_EQ(signedForm.ConvertValueToText(3), "+3");
    EXPECT_EQ(signedForm.ConvertValueToText(-3), "-3");
    EXPECT_EQ(signedForm.ConvertValueToText(5), "+5");
    EXPECT_EQ(signedForm.ConvertValueToText(-5), "-5");
    EXPECT_EQ(plain.ConvertValueToText(3), "3");
    EXPECT_EQ(plain.ConvertValueToText(5), "5");
    // The lowest int has no positive counterpart, so code that formatted it by negating first
    // would overflow.
    EXPECT_EQ(plain.ConvertValueToText(-2147483647 - 1), "-2147483648");
}

TEST(IntegerNumberParameterTextConverterTest, TextToValueReadsLeadingDigits)
{
    const auto& converter = IntegerNumberParameterTextConverter<true>::GetInstance();
    // Reading stops at the first character that does not belong to an integer. "12abc" gives 12
    // where the decimal converter gives 0, and "1,000" gives 1 because the comma ends the number.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"12abc", 12}, {"x", 0},   {"", 0},          {"  -42", -42},         {"+7", 7}, {" -7", -7},
        {"1,000", 1},  {"3.9", 3}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converter.ConvertTextToValue(c.text), c.value) << "'" << c.text << "'";
}

TEST(IntegerNumberParameterTextConverterTest, SharedInstancesAreSingletons)
{
    // Addresses are compared because equal behaviour alone would not prove that one object is
    // shared.
    EXPECT_EQ(&IntegerNumberParameterTextConverter<false>::GetInstance(),
              &IntegerNumberParameterTextConverter<false>::GetInstance());
    EXPECT_EQ(IntegerNumberParameterTextConverter<false>::GetInstance().GetMaxTextLength(), 0);
    EXPECT_EQ(IntegerNumberParameterTextConverter<false>::GetInstance().GetUnitText(), "");
}

TEST(DecimalPlacesForMagnitudeTest, Thresholds)
{
    // The sign is ignored, and the result is the first number of places whose last digit is no
    // larger than the magnitude: 0.1 needs one, 0.0999 needs two. Zero reaches no such threshold
    // and gets 9, the highest count here.
    const struct {
        float x;
        int places;
    } cases[] = {
        {1.0f, 0},    {0.5f, 1},      {0.05f, 2},      {0.0f, 9},   {-0.003f, 3},  {250.0f, 0},
        {0.1f, 1},    {0.0999f, 2},   {0.0001f, 4},    {1e-8f, 8},  {9e-9f, 9},    {-1.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDecimalPlacesForMagnitude(c.x), c.places) << c.x;
}

} // namespace
} // namespace Quorvane
