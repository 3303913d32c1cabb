#pragma once

#include <cstdint>

#include "Parameter/IntParameter.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

// The per-block reads of the effect LFOs' parameters, for the first lane of
// a voice vector (null: no modulation). A parameter without modulations
// gives its plain value exactly; one with modulations gives its value moved
// by them and clamped to the descriptor's modulation range. The fraction is
// the value over the larger magnitude of the range ends. Sub-rate side: no
// lock, no allocation.
namespace LfoParameterReads {

inline bool HasModulations(const IntParameter& parameter)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    return children != nullptr && !children->empty();
}

inline float ModulatedFraction(const IntParameter& parameter, const ModulationSourceData* voices)
{
    if (!HasModulations(parameter)) {
        const int magnitude = parameter.GetModulationMagnitude();
        return magnitude == 0 ? 0.0f
                              : static_cast<float>(parameter.GetIntValue()) / static_cast<float>(magnitude);
    }
    return parameter.GetClampedModulatedValue(voices).GetLane(0);
}

inline float ModulatedValue(const IntParameter& parameter, const ModulationSourceData* voices)
{
    if (!HasModulations(parameter)) {
        return static_cast<float>(parameter.GetIntValue());
    }
    return parameter.GetClampedModulatedValue(voices).GetLane(0) *
           static_cast<float>(parameter.GetModulationMagnitude());
}

inline int RoundedModulatedValue(const IntParameter& parameter, const ModulationSourceData* voices)
{
    if (!HasModulations(parameter)) {
        return parameter.GetIntValue();
    }
    return parameter.GetRoundedModulatedValue(voices).GetLane(0);
}

// A fraction of half a cycle as a 32-bit phase: fraction x 2^31, truncated
// and wrapped, so +1 (180 degrees) gives -2^31 like -1.
inline std::int32_t FractionToPhase(float fraction)
{
    const double scaled = static_cast<double>(fraction) * 2147483648.0;
    if (!(scaled == scaled) || scaled >= 4294967296.0 || scaled <= -4294967296.0) {
        return 0;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled)));
}

} // namespace LfoParameterReads

} // namespace Quorvane
