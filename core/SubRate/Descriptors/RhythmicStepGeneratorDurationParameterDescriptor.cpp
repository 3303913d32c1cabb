/*
 * Builds the control curve for step times, which spends most of the control's travel on short
 * times. Breakpoints are whole quanta, derived from the descriptor's rate and a maximum in
 * seconds.
 */
#include "SubRate/Descriptors/RhythmicStepGeneratorDurationParameterDescriptor.h"

#include <cstdint>

namespace Quorvane {

namespace {

// Fractions of the maximum time at control positions 0.25, 0.5 and 0.75.
constexpr float kTaperPositions[] = {0.25f, 0.5f, 0.75f};
constexpr float kTaperFractions[] = {0.006f, 0.033f, 0.17f};

// The cast cuts toward zero: 0.033 of 10 s at 750 quanta per second is 247.5, which becomes 247.
std::int32_t WholeQuanta(float seconds, float quantaPerSecond)
{
    return static_cast<std::int32_t>(seconds * quantaPerSecond);
}

} // namespace

RhythmicStepGeneratorDurationParameterDescriptor::DurationTaper::DurationTaper(
    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& descriptor, float maximumSeconds)
{
    const float quanta = descriptor.GetQuantaPerSecond();
    // Breakpoints are added in rising control position, from 0 to 1.
    AddBreakpoint(descriptor.GetMinimumValue(), 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
        AddBreakpoint(ParameterValue(WholeQuanta(kTaperFractions[i] * maximumSeconds, quanta)), kTaperPositions[i],
                      0.0f);
    AddBreakpoint(ParameterValue(WholeQuanta(maximumSeconds, quanta)), 1.0f, 0.0f);
}

// The taper reads the minimum and the quanta rate from this object, so it can only be built once
// the base class is constructed.
RhythmicStepGeneratorDurationParameterDescriptor::RhythmicStepGeneratorDurationParameterDescriptor(
    const char* name, float minimumSeconds, float maximumSeconds, float modulationMaximumSeconds,
    float taperMaximumSeconds)
    : MultiplicativelyModulatedQuantizedTimeParameterDescriptor(name, true, minimumSeconds, maximumSeconds,
                                                                minimumSeconds, modulationMaximumSeconds,
                                                                kLowestModulatedSeconds, kQuantaPerSecond),
      mTaper(std::make_unique<DurationTaper>(*this, taperMaximumSeconds))
{
}

} // namespace Quorvane
