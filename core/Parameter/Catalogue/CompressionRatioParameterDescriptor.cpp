/*
 * Adapts a ratio held in tenths to text, float storage and a control position, treating the top of
 * the range as infinity. The text and storage converters are shared by the descriptors, while each
 * descriptor owns a taper built from its own limits. Text, storage and range must agree on where
 * infinity begins.
 */
#include "Parameter/Catalogue/CompressionRatioParameterDescriptor.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Parameter/Catalogue/TypedText.h"

namespace Quorvane {

namespace {

// Equals the range maximum, 60.0 times 10, so a finite 60 : 1 cannot be told from infinity.
constexpr int kInfiniteRatio = 600;

} // namespace

std::string CompressionRatioParameterDescriptor::RatioParameterTextConverter::ConvertValueToText(int value) const
{
    if (value >= kInfiniteRatio)
        return "Inf : 1";
    return DecimalNumberParameterTextConverter::ConvertValueToText(value) + " : 1";
}

int CompressionRatioParameterDescriptor::RatioParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    // Empty fields are dropped here, so ":4" reads as 4.0 and gives 40.
    std::vector<std::string> fields = SplitTypedText(text, ':', false);
    if (fields.empty())
        return 0;
    std::string first = UpperCaseAscii(fields.front());
    if (first == "INF")
        return kInfiniteRatio;
    // A comma is the decimal separator here, as a point is.
    for (char& c : first) {
        if (c == ',')
            c = '.';
    }
    // "4,5 : 1" arrives as "4.5" and gives 45.
    return DecimalNumberParameterTextConverter::ConvertTextToValue(first);
}

ParameterValue
CompressionRatioParameterDescriptor::RatioStorageConverter::ConvertValueToStorage(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return ParameterValue(0.0f);
    const int ratio = value.GetAsInt();
    if (ratio >= kInfiniteRatio)
        return ParameterValue(std::numeric_limits<float>::infinity());
    return ParameterValue(static_cast<float>(ratio) * 0.1f);
}

ParameterValue
CompressionRatioParameterDescriptor::RatioStorageConverter::ConvertValueFromStorage(const ParameterValue& stored) const
{
    if (stored.GetType() != ParameterValue::FLOAT)
        return ParameterValue(std::int32_t{0});
    const float ratio = stored.GetAsFloat();
    // Catches infinity and large floats before the cast to int, which would be undefined for them.
    // Exactly 60.0 passes on and still becomes 600; NaN fails the comparison and is handled below.
    if (ratio > 60.0f)
        return ParameterValue(std::int32_t{kInfiniteRatio});
    // Rounding removes the float error of the 0.1 factor, so 45 survives a round trip.
    const float scaled = std::nearbyint(ratio * 10.0f);
    if (std::isnan(scaled))
        return ParameterValue(std::int32_t{0});
    // The bound is exactly the smallest int32; casting anything lower would be undefined.
    if (scaled <= -2147483648.0f)
        return ParameterValue(std::numeric_limits<std::int32_t>::min());
    return ParameterValue(static_cast<std::int32_t>(scaled));
}

CompressionRatioParameterDescriptor::RatioControlTaper::RatioControlTaper(const ParameterDescriptor& descriptor)
{
    AddBreakpoint(descriptor.GetMinimumValue(), 0.0f, 0.0f);
    // Half the travel covers 10..100 and the other half 100..600, so position 0.25 gives 55 and
    // 0.75 gives 350.
    AddBreakpoint(ParameterValue(std::int32_t{100}), 0.5f, 0.0f);
    AddBreakpoint(descriptor.GetMaximumValue(), 1.0f, 0.0f);
}

const CompressionRatioParameterDescriptor::RatioParameterTextConverter&
CompressionRatioParameterDescriptor::GetRatioTextConverter()
{
    static const RatioParameterTextConverter instance;
    return instance;
}

const CompressionRatioParameterDescriptor::RatioStorageConverter&
CompressionRatioParameterDescriptor::GetRatioStorageConverter()
{
    static const RatioStorageConverter instance;
    return instance;
}

// The taper reads the limits through *this, which works because the base is already complete when
// members are initialised.
CompressionRatioParameterDescriptor::CompressionRatioParameterDescriptor(const char* name)
    : ScaledValueParameterDescriptor<10>(name, nullptr, true, 1.0f, 60.0f), mTaper(*this)
{
    // The modulation intensity, built by the base, keeps the plain decimal
    // text and float storage of tenths: an intensity is a difference of
    // ratios, never infinite.
    SetConverters(&GetRatioTextConverter(), &GetRatioStorageConverter());
}

} // namespace Quorvane
