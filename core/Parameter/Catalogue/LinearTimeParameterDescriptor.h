#pragma once

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/ScaledValueParameterDescriptor.h"

namespace Quorvane {

// Times held in units of 1/N seconds, stored as float seconds through the
// shared ScaledFloatParameterStorageConverter<N>; no unit text. Its text
// converter (by default the own decimal one of scale N) serves its
// modulation intensity; the descriptor's own text is:
// - from one second up, the seconds in the standard float stream form (six
//   significant digits) and " sec" ("1.5 sec"); below, the milliseconds the
//   same way and " msec" ("250 msec");
// - typed text: the leading run of digits, '.' and ',' (',' a thousands
//   separator) is the number, in milliseconds when "msec" follows it, else in
//   seconds; the value is number × N truncated towards zero, then clipped.
//   Text without a leading number reads as 0.
template <int N>
class LinearTimeParameterDescriptor : public ScaledValueParameterDescriptor<N> {
public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;

    std::string GetUnitText() const override { return {}; }
    int GetMaxTextLength() const override { return 0; }

    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        ParameterValue clipped(value);
        this->ClipValue(clipped);
        const float seconds = static_cast<float>(clipped.GetAsInt()) / static_cast<float>(N);
        std::ostringstream text;
        if (std::fabs(seconds) >= 1.0f)
            text << seconds << " sec";
        else
            text << seconds * 1000.0f << " msec";
        return text.str();
    }

    ParameterValue ConvertTextToValue(const std::string& text) const override
    {
        std::size_t begin = 0;
        while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin])))
            ++begin;
        std::size_t end = begin;
        std::string number;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == ',')) {
            if (text[end] != ',')
                number += text[end];
            ++end;
        }
        double parsed = 0.0;
        float units = 0.0f;
        if (!number.empty() && ParseDecimalNumberText(number, parsed)) {
            float seconds = static_cast<float>(parsed);
            if (text.find("msec", end) != std::string::npos)
                seconds *= 0.001f;
            units = std::trunc(seconds * static_cast<float>(N));
        }
        ParameterValue result(std::int32_t{0});
        if (units >= 2147483648.0f)
            result = ParameterValue(std::int32_t{2147483647});
        else
            result = ParameterValue(static_cast<std::int32_t>(units));
        this->ClipValue(result);
        return result;
    }
};

} // namespace Quorvane
