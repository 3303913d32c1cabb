/*
 * Converts a pan position between a signed integer and text, where the letter carries the sign:
 * "L50" is -50, "R35" is 35. Text is normalised first, so " l50 " reads the same.
 */
#include "Parameter/Catalogue/PanParameterDescriptor.h"

#include <climits>

#include "Parameter/Catalogue/MusicalTextParsing.h"

namespace Quorvane {

ParameterValue PanParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const std::string normalised = NormaliseMusicalText(text);
    if (normalised == "C0")
        return ParameterValue(std::int32_t{0});
    int number = 0;
    if (!normalised.empty() && (normalised[0] == 'L' || normalised[0] == 'R')) {
        if (!ParseStrictDecimalInteger(normalised.substr(1), number))
            return ParameterValue(std::int32_t{0});
        // A sign may follow the letter, so "L-5" reads 5. Negating INT_MIN would overflow int,
        // hence INT_MAX in that case.
        if (normalised[0] == 'L')
            number = number == INT_MIN ? INT_MAX : -number;
        return ParameterValue(std::int32_t{number});
    }
    if (!ParseStrictDecimalInteger(normalised, number))
        return ParameterValue(std::int32_t{0});
    return ParameterValue(std::int32_t{number});
}

std::string PanParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return "C0";
    // Widened so that negating the lowest int still fits.
    const long long v = value.GetAsInt();
    if (v < 0)
        return std::string("L").append(std::to_string(-v));
    if (v == 0)
        return "C0";
    return std::string("R").append(std::to_string(v));
}

} // namespace Quorvane
