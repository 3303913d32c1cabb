/*
 * Supplies the text side of times counted in quanta, in seconds or milliseconds. The converters
 * divide by their rate to print, and parse through a helper that takes either decimal mark. The
 * constructor builds both and fixes the choice between them from the maximum time.
 */
#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport.h"

#include <algorithm>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/DecimalPlacesForMagnitude.h"

namespace Quorvane {

namespace {

using Support = MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport;

} // namespace

bool ParseDecimalNumberWithEitherMark(const std::string& text, double& out)
{
    std::string normalised = text;
    // Every comma becomes a point, so "1,5" reads as 1.5. A comma therefore cannot group
    // thousands: "1,000" turns into "1.000".
    std::replace(normalised.begin(), normalised.end(), ',', '.');
    return ParseDecimalNumberText(normalised, out);
}

Support::SecondsTextConverter::SecondsTextConverter(float quantaPerSecond, int decimalPlaces)
    : mQuantaPerSecond(quantaPerSecond > 0.0f ? quantaPerSecond : 1.0f), mDecimalPlaces(decimalPlaces)
{
}

std::string Support::SecondsTextConverter::ConvertValueToText(int value) const
{
    return FormatFixedDecimal(static_cast<float>(value) / mQuantaPerSecond, mDecimalPlaces);
}

int Support::SecondsTextConverter::ConvertTextToValue(const std::string& text) const
{
    double seconds = 0.0;
    if (!ParseDecimalNumberWithEitherMark(text, seconds))
        return 0;
    return RoundScaledToInt(seconds, mQuantaPerSecond);
}

// The rate is kept per millisecond: 48000 quanta per second become 48, so 24000 quanta print as
// 500. A rate that is not positive counts as 1 per second, which keeps the divisor above zero.
Support::MillisecondsTextConverter::MillisecondsTextConverter(float quantaPerSecond, int decimalPlaces)
    : mQuantaPerMillisecond((quantaPerSecond > 0.0f ? quantaPerSecond : 1.0f) / 1000.0f), mDecimalPlaces(decimalPlaces)
{
}

std::string Support::MillisecondsTextConverter::ConvertValueToText(int value) const
{
    return FormatFixedDecimal(static_cast<float>(value) / mQuantaPerMillisecond, mDecimalPlaces);
}

int Support::MillisecondsTextConverter::ConvertTextToValue(const std::string& text) const
{
    double milliseconds = 0.0;
    if (!ParseDecimalNumberWithEitherMark(text, milliseconds))
        return 0;
    return RoundScaledToInt(milliseconds, mQuantaPerMillisecond);
}

Support::MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport(float quantaPerSecond, float maximumSeconds)
    : QuantizedValueParameterDescriptorSupport(quantaPerSecond),
      mSecondsTextConverter(GetQuantaPerSecond(), GetDecimalPlacesForMagnitude(1.0f / GetQuantaPerSecond()) + 1),
      mMillisecondsTextConverter(GetQuantaPerSecond(),
                                 GetDecimalPlacesForMagnitude(1000.0f / GetQuantaPerSecond()) + 1),
      mShowsSeconds(maximumSeconds >= 1.0f)
{
}

// The derived descriptor passes this address to its other base during construction, so this class
// must stay first in its base list. The reference lives only as long as this object.
const ParameterTextConverter& Support::GetDefaultTextConverter() const
{
    if (mShowsSeconds)
        return mSecondsTextConverter;
    return mMillisecondsTextConverter;
}

} // namespace Quorvane
