#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace Quorvane {

// Float fields of a bank index turned into integers without undefined
// behaviour: values beyond the 32-bit range give the range's end, NaN gives 0.

inline std::int32_t SaturateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Truncated toward zero.
inline std::int32_t TruncateToInt32(double value)
{
    return SaturateToInt32(value);
}

// Rounded to the nearest, halves away from zero.
inline std::int32_t RoundToInt32(double value)
{
    return SaturateToInt32(std::round(value));
}

} // namespace Quorvane
