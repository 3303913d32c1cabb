/*
 * Converts integers to and from decimal text through one stateless shared instance for each
 * ShowPlus value, with both instantiations emitted here to match the header's extern declarations.
 */
#include "Parameter/Descriptors/IntegerNumberParameterTextConverter.h"

#include <climits>
#include <cstdlib>

namespace Quorvane {

template <bool ShowPlus>
const IntegerNumberParameterTextConverter<ShowPlus>& IntegerNumberParameterTextConverter<ShowPlus>::GetInstance()
{
    static const IntegerNumberParameterTextConverter instance;
    return instance;
}

template <bool ShowPlus>
std::string IntegerNumberParameterTextConverter<ShowPlus>::ConvertValueToText(int value) const
{
    std::string text = std::to_string(value);
    if (ShowPlus && value > 0)
        text.insert(text.begin(), '+');
    return text;
}

template <bool ShowPlus>
int IntegerNumberParameterTextConverter<ShowPlus>::ConvertTextToValue(const std::string& text) const
{
    // Parsed wider than int so that the checks below can see the excess: 3000000000 arrives intact
    // and becomes INT_MAX. Longer digit strings saturate in strtoll and clamp the same way.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

template class IntegerNumberParameterTextConverter<false>;
template class IntegerNumberParameterTextConverter<true>;

} // namespace Quorvane
