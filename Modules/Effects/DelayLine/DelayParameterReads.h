#pragma once

#include <algorithm>

#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"

namespace Quorvane {

class IntParameter;
class ModulationSourceData;

// How the delay units turn their parameters into the values of their
// control blocks: the time units' factors and the modulated reads.
// Sub-rate side: no lock, no allocation.
namespace DelayParameterReads {

// Milliseconds to samples at 48 kHz: the single-precision constant just
// above 48.
constexpr float kMillisecondsToSamples = 48.000004f;

// Tenths of a millisecond to samples at 48 kHz: the single-precision
// constant just below 4.8.
constexpr float kTenthMillisecondsToSamples = 4.7999997f;

// A level's linear gain, modulated by the first lane of the voices.
inline float Gain(const IntParameter& level, const ModulationSourceData* voices)
{
    return ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(level, voices);
}

// A percentage's modulated fraction, held to [low, 1].
inline float Fraction(const IntParameter& parameter, const ModulationSourceData* voices, float low)
{
    return std::clamp(LfoParameterReads::ModulatedFraction(parameter, voices), low, 1.0f);
}

} // namespace DelayParameterReads

} // namespace Quorvane
