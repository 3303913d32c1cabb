#pragma once

#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

// Values in units of 1/scale shown as value ÷ scale with a fixed number of
// decimals: 1 for scales up to 10, else one less than the digits of the
// smallest power of ten at or above the scale (11..100 → 2, 101..1000 → 3).
// Scale 1 shows plain integers. With showPlus, "+" stands before values
// above 0; a result that rounds to zero never carries a sign.
//
// Parsing: '.' is the decimal point, every ',' is dropped, surrounding white
// space is ignored; the text must be one number. The result is
// rint(float(scale × x)). Unreadable, infinite or NaN text gives 0; a number
// beyond the 32-bit range gives the nearest 32-bit value.
class DecimalNumberParameterTextConverter : public ParameterTextConverter {
public:
    // scale 1 or more; smaller values are taken as 1.
    DecimalNumberParameterTextConverter(int scale, bool showPlus);

    std::string ConvertValueToText(int value) const override;
    int ConvertTextToValue(const std::string& text) const override;

    int GetScale() const { return mScale; }
    int GetDecimalPlaces() const { return mDecimalPlaces; }
    bool GetShowPlus() const { return mShowPlus; }

private:
    int mDecimalPlaces;
    int mScale;
    bool mShowPlus;
};

// Text of `value` in fixed notation with exactly `decimalPlaces` (0..10)
// decimals, the nearest such text with exact halves rounded away from zero;
// "-" before negative results, no sign before a result that is zero.
std::string FormatFixedDecimal(float value, int decimalPlaces);

// Reads a decimal number as the descriptors' texts are typed: surrounding
// white space ignored, every ',' dropped, '.' the decimal point. False for
// text that is not one number and for infinite or NaN results.
bool ParseDecimalNumberText(const std::string& text, double& out);

// rint(float(scale × x)) as an int: the product in double precision, narrowed
// to single precision, then to the nearest integer with ties to even; values
// beyond the 32-bit range give the nearest 32-bit value.
int RoundScaledToInt(double x, double scale);

} // namespace Quorvane
