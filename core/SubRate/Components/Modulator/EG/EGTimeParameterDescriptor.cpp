/*
 * Turns seconds into envelope steps and shapes the control's travel so that its first half covers
 * only the first second. Both depend on the step rate, 750 per second at an interval of 1.
 */
#include "SubRate/Components/Modulator/EG/EGTimeParameterDescriptor.h"

#include <cmath>
#include <cstdint>

namespace Quorvane {

EGTimeParameterDescriptor::ControlTaper::ControlTaper(int stepInterval, float stepsPerSecond, int maximum)
{
    const auto point = [this](float position, double steps) {
        AddBreakpoint(ParameterValue(static_cast<std::int32_t>(steps)), position, 0.0f);
    };
    const double s = stepsPerSecond;
    point(0.0f, 0.0);
    point(0.25f, std::floor((stepInterval < 8 ? 0.1 : 0.5) * s));
    point(0.5f, std::floor(s));
    point(0.75f, std::floor(5.0 * s));
    point(1.0f, maximum);
}

float EGTimeParameterDescriptor::StepsPerSecond(int stepInterval)
{
    return 48000.0f / (64.0f * static_cast<float>(stepInterval < 1 ? 1 : stepInterval));
}

// mTaper is built from mStepsPerSecond and the base's maximum, so it has to stay declared after
// mStepsPerSecond.
EGTimeParameterDescriptor::EGTimeParameterDescriptor(int stepInterval, float maximumSeconds,
                                                     float offsetMaximumSeconds)
    : MultiplicativelyModulatedQuantizedTimeParameterDescriptor(
          "EG Time", true, 0.0f, maximumSeconds, kMinimumLengtheningSeconds, offsetMaximumSeconds,
          kMinimumLengtheningSeconds, StepsPerSecond(stepInterval)),
      mStepsPerSecond(StepsPerSecond(stepInterval)),
      mTaper(stepInterval < 1 ? 1 : stepInterval, mStepsPerSecond, GetMaximumInt())
{
}

// Rounds where the taper floors: at interval 8, 0.5 s is 46.875 steps, which gives 47 here and 46
// at the taper's quarter point.
int EGTimeParameterDescriptor::StepsOf(double seconds) const
{
    return static_cast<int>(std::lround(seconds * mStepsPerSecond));
}

} // namespace Quorvane
