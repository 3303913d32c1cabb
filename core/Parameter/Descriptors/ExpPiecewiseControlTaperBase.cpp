/*
 * Computes a taper's break points once: the descriptor's own end values at positions 0 and 1, and
 * between them points spaced evenly in the logarithm of the distance from zero plus one. The sign
 * of the range picks one of three branches: at or above zero, wholly below it, or through it.
 * ScaledPoint turns the interior points from displayed units into stored ints.
 */
#include "Parameter/Descriptors/ExpPiecewiseControlTaperBase.h"

#include <climits>
#include <cmath>

#include "Parameter/Descriptors/ParameterDescriptor.h"

namespace Quorvane {

namespace {

constexpr float kFractions[] = {0.25f, 0.5f, 0.75f};

// scale × x to the nearest int, ties to even.
ParameterValue ScaledPoint(int scale, float x)
{
    const float scaled = std::nearbyint(static_cast<float>(scale) * x);
    if (std::isnan(scaled))
        return ParameterValue(std::int32_t{0});
    // Out-of-range floats are caught before the cast, which is undefined for them.
    if (scaled >= 2147483648.0f)
        return ParameterValue(std::int32_t{INT_MAX});
    if (scaled <= -2147483648.0f)
        return ParameterValue(std::int32_t{INT_MIN});
    return ParameterValue(static_cast<std::int32_t>(scaled));
}

} // namespace

ExpPiecewiseControlTaperBase::ExpPiecewiseControlTaperBase(const ParameterDescriptor* descriptor, int scale,
                                                           float low, float high, float curve)
    : mCurve(curve)
{
    // From here on h is the low end and l the high end.
    const float h = low;
    const float l = high;
    AddBreakpoint(descriptor->GetMinimumValue(), 0.0f, 0.0f);
    if (h >= 0.0f) {
        const float logLow = std::log(h + 1.0f);
        const float logHigh = std::log(l + 1.0f);
        // For 0 to 99 at scale 10, x = 0.5 gives exp(2.303) - 1 = 9, stored as 90.
        for (float x : kFractions)
            AddBreakpoint(ScaledPoint(scale, std::exp((1.0f - x) * logLow + x * logHigh) - 1.0f), x, 0.0f);
    } else if (l < 0.0f) {
        const float logLow = std::log(1.0f - h);
        const float logHigh = std::log(1.0f - l);
        for (float x : kFractions)
            AddBreakpoint(ScaledPoint(scale, 1.0f - std::exp((1.0f - x) * logLow + x * logHigh)), x, 0.0f);
    } else {
        // Equals -h ÷ (l - h): a range of -50 to 150 puts zero at 0.25. Here h is below 0 and l is
        // not, so the divisor is positive.
        const float zero = 0.5f - ((h + l) * 0.5f) / (l - h);
        const float logLow = std::log(1.0f - h);
        const float logHigh = std::log(l + 1.0f);
        for (float x : kFractions)
            AddBreakpoint(ScaledPoint(scale, 1.0f - std::exp((1.0f - x) * logLow)), zero * x, 0.0f);
        AddBreakpoint(ParameterValue(std::int32_t{0}), zero, 0.0f);
        for (float x : kFractions)
            AddBreakpoint(ScaledPoint(scale, std::exp(x * logHigh) - 1.0f), zero + (1.0f - zero) * x, 0.0f);
    }
    AddBreakpoint(descriptor->GetMaximumValue(), 1.0f, 0.0f);
}

} // namespace Quorvane
