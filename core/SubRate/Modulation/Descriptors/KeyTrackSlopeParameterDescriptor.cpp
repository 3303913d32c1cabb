/*
 * Converts key-tracking slopes to and from text, treating the two range ends as infinities and
 * leaving the numbers between them to the shared decimal conversion.
 */
#include "SubRate/Modulation/Descriptors/KeyTrackSlopeParameterDescriptor.h"

#include <cctype>

namespace Quorvane {

namespace {

// The text without surrounding ASCII white space, letters upper-cased.
std::string Normalise(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: isspace and toupper are undefined for negative char values, which
    // non-ASCII bytes can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    std::string result = text.substr(begin, end - begin);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

} // namespace

std::string KeyTrackSlopeParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    // A value that isn't an INT is treated as 0.
    const int v = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    // Values beyond an end also show as that infinity.
    if (v <= GetMinimumInt())
        return "-Inf";
    if (v >= GetMaximumInt())
        return "+Inf";
    return GetTextConverter().ConvertValueToText(v);
}

ParameterValue KeyTrackSlopeParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const std::string normalised = Normalise(text);
    // The whole text must match: " -inf " becomes "-INF" and selects the minimum, but "-inf x"
    // goes on to the decimal parser, which gets the text as typed.
    if (normalised == "-INF")
        return ParameterValue(std::int32_t{GetMinimumInt()});
    if (normalised == "+INF" || normalised == "INF")
        return ParameterValue(std::int32_t{GetMaximumInt()});
    return ScaledValueParameterDescriptor<100>::ConvertTextToValue(text);
}

} // namespace Quorvane
