/*
 * Reads an effect parameter in one of two ways: without child modulations it returns the stored
 * integer directly, and with them it asks the parameter for its modulated vector and keeps lane 0.
 * ResetParameter undoes both sources of a value, the stored number and the children.
 */
#include "Modules/Effects/EffectParameterReads.h"

#include <cstdint>

#include "Parameter/ModulationSourceData.h"

namespace Quorvane {
namespace EffectParameterReads {

float ModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    if (!HasModulations(parameter))
        return static_cast<float>(parameter.GetIntValue());
    return parameter.GetClampedModulatedValue(voices).GetLane(0) *
           static_cast<float>(parameter.GetModulationMagnitude());
}

int RoundedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    if (!HasModulations(parameter))
        return parameter.GetIntValue();
    return parameter.GetRoundedModulatedValue(voices).GetLane(0);
}

void ResetParameter(ModulatableIntParameterBase& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    const int modulations = parameter.GetNumChildren();
    // DeleteChildObject takes a start index and a count, so one call removes all children; an
    // unmodulated parameter skips it.
    if (modulations > 0)
        parameter.DeleteChildObject(0, modulations, Object::DIRECT);
}

} // namespace EffectParameterReads
} // namespace Quorvane
