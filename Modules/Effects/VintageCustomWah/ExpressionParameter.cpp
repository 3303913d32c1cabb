/*
 * Computes the pedal value from the knob and its modulation for two of the laws, and leaves the
 * rest to the inherited latest-change tracking, where the state matters.
 */
#include "Modules/Effects/VintageCustomWah/ExpressionParameter.h"

#include <algorithm>

namespace Quorvane {

float ExpressionParameter::GetExpressionValue(const ModulationSourceData* voices, int mode, State& state) const
{
    const float low = GetNormalisedLow();
    const float high = GetNormalisedHigh();
    switch (mode) {
    case kAdd:
        state = State{};
        return GetClampedModulatedValue(voices).GetLane(0);
    case kMultiply: {
        state = State{};
        const float m = GetModulationSum(voices).GetLane(0);
        const float knob = GetNormalisedValue();
        // With the knob at 0.8, m = 0.5 gives 0.4 and m = 1.5 gives 0.8.
        const float value = m < 0.0f ? 0.0f : m <= 1.0f ? knob * m : knob;
        return std::clamp(value, low, high);
    }
    default:
        return GetLatestChangeValue(voices, state);
    }
}

} // namespace Quorvane
