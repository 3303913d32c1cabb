/*
 * Converts between scaled integers and decimal text. Showing divides by the scale and formats the
 * quotient; reading parses a number, multiplies by the scale and rounds. With scale 100, 250 shows
 * as "2.50" and "2.5" reads as 250. The free functions do the formatting, parsing and rounding, so
 * other descriptors can use them without a converter.
 */
#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "Storage/NumberText.h"

namespace Quorvane {

namespace {

int DecimalPlacesForScale(int scale)
{
    if (scale <= 10)
        return 1;
    int places = 0;
    // Wider than int because a scale above 10^9 takes the power to 10^10. For scale 128 it climbs
    // to 1000, giving 3 places.
    long long power = 1;
    while (power < scale) {
        power *= 10;
        ++places;
    }
    return places;
}

} // namespace

// The lower limit is applied twice because mDecimalPlaces is declared, and so initialised, before
// mScale and cannot read it. It also keeps the division by the scale away from zero.
DecimalNumberParameterTextConverter::DecimalNumberParameterTextConverter(int scale, bool showPlus)
    : mDecimalPlaces(DecimalPlacesForScale(scale < 1 ? 1 : scale)), mScale(scale < 1 ? 1 : scale), mShowPlus(showPlus)
{
}

std::string DecimalNumberParameterTextConverter::ConvertValueToText(int value) const
{
    // Only the plus is added here; a minus comes from the number formatting.
    std::string text = (mShowPlus && value > 0) ? "+" : "";
    if (mScale == 1)
        return text + std::to_string(value);
    const float x = static_cast<float>(value) / static_cast<float>(mScale);
    return text + FormatFixedDecimal(x, mDecimalPlaces);
}

int DecimalNumberParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    double x = 0.0;
    if (!ParseDecimalNumberText(text, x))
        return 0;
    return RoundScaledToInt(x, mScale);
}

std::string FormatFixedDecimal(float value, int decimalPlaces)
{
    if (decimalPlaces < 0)
        decimalPlaces = 0;
    // The exactness explained below holds only up to ten places.
    if (decimalPlaces > 10)
        decimalPlaces = 10;
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");

    // A float times a power of ten up to 10^10 is exact in long double (at
    // most 24 + 24 significant bits), so roundl sees the true decimal
    // digits and rounds exact halves away from zero.
    long double power = 1.0L;
    for (int i = 0; i < decimalPlaces; ++i)
        power *= 10.0L;
    const long double scaled = std::roundl(static_cast<long double>(value) * power);
    const bool negative = scaled < 0;
    const long double magnitude = negative ? -scaled : scaled;

    std::string digits;
    // Below 10^18 the number fits an unsigned long long. The largest float with ten places has 49
    // digits, which the 64-byte buffer holds.
    if (magnitude < 1.0e18L) {
        digits = std::to_string(static_cast<unsigned long long>(magnitude));
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.0Lf", magnitude);
        digits = buffer;
    }
    if (decimalPlaces > 0) {
        // Zeros are added until one digit stands before the point: -0.05 with two places gives
        // "5", then "005", "0.05" and finally "-0.05".
        if (digits.size() <= static_cast<std::size_t>(decimalPlaces))
            digits.insert(0, static_cast<std::size_t>(decimalPlaces) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimalPlaces), 1, '.');
    }
    if (negative && magnitude != 0)
        digits.insert(digits.begin(), '-');
    return digits;
}

bool ParseDecimalNumberText(const std::string& text, double& out)
{
    double x = 0.0;
    // On failure `out` keeps the caller's value.
    if (!TryParseDecimal(text, x) || !std::isfinite(x))
        return false;
    out = x;
    return true;
}

int RoundScaledToInt(double x, double scale)
{
    const float product = static_cast<float>(scale * x);
    // Ties go to even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    const float rounded = std::nearbyintf(product);
    // Written as a negated comparison so that NaN enters this branch too and gives 0. The bound is
    // 2^31 because a float cannot hold INT_MAX exactly.
    if (!(rounded < 2147483648.0f))
        return rounded > 0 ? INT_MAX : (std::isnan(rounded) ? 0 : INT_MIN);
    // -2^31 itself is exact as a float and fits an int, so it passes on to the cast.
    if (rounded < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(rounded);
}

} // namespace Quorvane
