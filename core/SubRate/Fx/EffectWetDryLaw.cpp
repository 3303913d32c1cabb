/*
 * Turns a balance into wet and dry gains by either of two laws, and a float into a saturated Q31
 * integer, with a defined result for NaN.
 */
#include "SubRate/Fx/EffectWetDryLaw.h"

#include <limits>

namespace Quorvane {

WetDryGains ComputeCurvedWetDryGains(float x)
{
    if (x < -1.0f)
        return {-1.0f, 0.0f};
    // For example, -0.75 gives wet -0.875 and dry 0.375; neighbouring pieces meet at ±0.5.
    if (x < -0.5f)
        return {(x - 1.0f) * 0.5f, (x + 1.0f) * 1.5f};
    if (x < 0.0f)
        return {1.5f * x, (x + 2.0f) * 0.5f};
    if (x < 0.5f)
        return {1.5f * x, (2.0f - x) * 0.5f};
    if (x < 1.0f)
        return {(x + 1.0f) * 0.5f, (1.0f - x) * 1.5f};
    if (x >= 1.0f)
        return {1.0f, 0.0f};
    // NaN fails every comparison above.
    return {0.0f, 1.0f};  // NaN: dry
}

WetDryGains ComputeLinearWetDryGains(float x)
{
    if (x < -1.0f)
        return {-1.0f, 0.0f};
    if (x > 1.0f)
        return {1.0f, 0.0f};
    if (!(x == x))
        return {0.0f, 1.0f};
    return {x, 1.0f - (x < 0.0f ? -x : x)};
}

std::int32_t ConvertToSaturatedQ31(float x)
{
    // Double holds the product exactly, and the limits below keep the cast within the integer's
    // range.
    const double scaled = static_cast<double>(x) * 2147483648.0;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(scaled);
}

} // namespace Quorvane
