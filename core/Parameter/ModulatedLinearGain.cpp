/*
 * Turns a level in tenths of a dB and its modulation sum into a linear amplitude factor, for four
 * lanes or for lane 0 alone. Both entry points fall back to a plain exponential of the stored
 * value when the sum is zero. Otherwise they scale the sum into tenths, add it, clamp to the
 * descriptor's range and convert, with silence forced to exactly 0.
 */
#include "Parameter/ModulatedLinearGain.h"

#include <cmath>

#include "Engine/Context/VectorMath.h"
#include "Parameter/ModulatableIntParameterBase.h"

namespace Quorvane {
namespace ModulatedLinearGain {

namespace {

// Tenths of a dB after modulation, inside [minimum, maximum].
inline float ModulatedTenths(float current, float sum, float fullScale, float minimum, float maximum)
{
    // The sum is normalised, so fullScale brings it to tenths: 0.4 × 1000 gives 400. A silent -850
    // then starts from -1000 and reaches -600, which is -60 dB.
    const float g = sum * fullScale;
    const float base = (g > 0.0f && current <= kMinusInfinity) ? static_cast<float>(kModulationFloor) : current;
    return std::fmin(std::fmax(base + g, minimum), maximum);
}

inline float UnmodulatedGain(float current)
{
    return current <= kMinusInfinity ? 0.0f : std::exp(current * kTenthDbToNaturalExponent);
}

struct Range {
    float minimum;
    float maximum;
    float fullScale;
};

Range RangeOf(const ModulatableIntParameterBase& parameter)
{
    const ParameterDescriptor& descriptor =
        *const_cast<ModulatableIntParameterBase&>(parameter).GetParameterDescriptor();
    return Range{static_cast<float>(descriptor.GetMinimumInt()), static_cast<float>(descriptor.GetMaximumInt()),
                 static_cast<float>(parameter.GetModulationMagnitude())};
}

} // namespace

Float4 GetModulatedLinearGain(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    const float current = static_cast<float>(parameter.GetIntValue());
    float sums[4];
    parameter.GetModulationSum(voices).Store(sums);
    // One non-zero lane is enough to send all four through VectorExp2.
    if (sums[0] == 0.0f && sums[1] == 0.0f && sums[2] == 0.0f && sums[3] == 0.0f)
        return Float4(UnmodulatedGain(current));
    const Range range = RangeOf(parameter);
    float tenths[4];
    for (int i = 0; i < 4; ++i)
        tenths[i] = ModulatedTenths(current, sums[i], range.fullScale, range.minimum, range.maximum);
    const Float4 v = Float4::Load(tenths);
    // At -850 the exponential still gives about 0.000056, so the mask below is what makes such a
    // lane silent.
    const Float4 gain = VectorExp2(v * Float4(kTenthDbToBinaryExponent));
    // Zero where v <= -850.
    return And(CompareGreater(v, Float4(static_cast<float>(kMinusInfinity))), gain);
}

float GetModulatedLinearGainOfFirstLane(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    const float current = static_cast<float>(parameter.GetIntValue());
    const float sum = parameter.GetModulationSum(voices).GetLane(0);
    if (sum == 0.0f)
        return UnmodulatedGain(current);
    const Range range = RangeOf(parameter);
    return UnmodulatedGain(ModulatedTenths(current, sum, range.fullScale, range.minimum, range.maximum));
}

} // namespace ModulatedLinearGain
} // namespace Quorvane
