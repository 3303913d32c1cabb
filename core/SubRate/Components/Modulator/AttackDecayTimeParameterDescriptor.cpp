/*
 * Sets up a time parameter counted in whole steps and the piecewise linear curve that maps a
 * control position to those steps.
 */
#include "SubRate/Components/Modulator/AttackDecayTimeParameterDescriptor.h"

#include <cmath>

namespace Quorvane {

AttackDecayTimeParameterDescriptor::ControlTaper::ControlTaper(float stepsPerSecond)
{
    const auto point = [this](float position, double steps) {
        AddBreakpoint(ParameterValue(static_cast<std::int32_t>(steps)), position, 0.0f);
    };
    // With R = 750 the points are 0, 17, 146, 1177 and 7500 steps.
    const double r = stepsPerSecond;
    point(0.0f, 0.0);
    point(0.25f, std::floor(0.023 * r));
    point(0.5f, std::floor(0.195 * r));
    point(0.75f, std::floor(1.57 * r));
    point(1.0f, std::ceil(10.0 * r));
}

// The clamp to 1 keeps a zero or negative step length out of the rate. It is repeated because the
// base is built before mStepsPerSecond; mTaper reads that member and must stay declared after it.
AttackDecayTimeParameterDescriptor::AttackDecayTimeParameterDescriptor(int blocksPerStep)
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor(
          "Time", false, 0.0f, 10.0f, 0.0f, 10.0f, 0.0f, StepsPerSecond(blocksPerStep < 1 ? 1 : blocksPerStep)),
      mStepsPerSecond(StepsPerSecond(blocksPerStep < 1 ? 1 : blocksPerStep)),
      mTaper(mStepsPerSecond)
{
}

} // namespace Quorvane
