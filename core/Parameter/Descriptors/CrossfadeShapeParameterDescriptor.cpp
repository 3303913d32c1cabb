/*
 * Converts crossfade shapes between integers and text, giving the ends and the centre names. Both
 * directions override the value-level conversions and must agree on the names: 100 shows as "Exp",
 * which reads back as 100.
 */
#include "Parameter/Descriptors/CrossfadeShapeParameterDescriptor.h"

#include "Parameter/Descriptors/DecimalNumberParameterTextConverter.h"
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

namespace Quorvane {

CrossfadeShapeParameterDescriptor::CrossfadeShapeParameterDescriptor(const char* name)
    : BasicParameterDescriptor(name, -100, 100, &IntegerNumberParameterTextConverter<true>::GetInstance(), NUMERIC_INT,
                               nullptr, false)
{
}

ParameterValue CrossfadeShapeParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    // A case-sensitive search for part of a word, so "Logarithmic" matches while "log" goes on to
    // the number parser and gives 0.
    if (text.find("Log") != std::string::npos)
        return ParameterValue(std::int32_t{-100});
    if (text.find("Linear") != std::string::npos)
        return ParameterValue(std::int32_t{0});
    if (text.find("Exp") != std::string::npos)
        return ParameterValue(std::int32_t{100});
    double x = 0.0;
    if (!ParseDecimalNumberText(text, x))
        return ParameterValue(std::int32_t{0});
    // With scale 1 this only rounds: "12.5" gives 12, the even neighbour.
    return ParameterValue(std::int32_t{RoundScaledToInt(x, 1.0)});
}

std::string CrossfadeShapeParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    // The type is checked first because GetAsInt is meant for values holding an int.
    if (value.GetType() != ParameterValue::INT)
        return "Linear";
    const int v = value.GetAsInt();
    if (v == 0)
        return "Linear";
    if (v == 100)
        return "Exp";
    if (v == -100)
        return "Log";
    return IntegerNumberParameterTextConverter<true>::GetInstance().ConvertValueToText(v);
}

} // namespace Quorvane
