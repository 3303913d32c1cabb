/*
 * Sets up the LFO rate descriptor: the base receives the range in Hz, then the constructor fills
 * the knob taper and attaches the modulation intensity.
 */
#include "SubRate/Modulation/Descriptors/FrequencyParamDescriptor.h"

#include <memory>

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"

namespace Quorvane {

namespace {

struct TaperPoint {
    float position;
    std::int32_t millihertz;
};

// Position comes first here, but AddBreakpoint takes the value first. Half way up the knob is
// 3000, or 3 Hz; the last tenth alone spans 9.5 to 32 Hz.
constexpr TaperPoint kTaperPoints[] = {
    {0.0f, 1},     {0.1f, 80},    {0.2f, 400},   {0.3f, 1000},  {0.4f, 2000},  {0.5f, 3000},
    {0.6f, 4200},  {0.7f, 5700},  {0.8f, 7500},  {0.9f, 9500},  {1.0f, 32000},
};

} // namespace

FrequencyParamDescriptor::FrequencyParamDescriptor()
    : ExponentialLfoFrequencyParameterDescriptor<1000>("LFO Frequency", 0.001f, 32.0f)
{
    for (const TaperPoint& point : kTaperPoints)
        mTaper.AddBreakpoint(ParameterValue(point.millihertz), point.position, 0.0f);
    // Built here, once the modulation range above is in force.
    SetModulationIntensityDescriptor(
        std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 1000>>(this));
}

} // namespace Quorvane
