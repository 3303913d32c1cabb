#pragma once

#include "Parameter/ModulatableIntParameterBase.h"
#include "Storage/ParameterValue.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

class ModulationSourceData;

// The per-block reads of an effect's own parameters, for the first lane of
// the voice vector (null: no modulation). A parameter without modulations
// gives its plain stored value exactly; a modulated one its value moved by
// the modulations, clamped to the descriptor's modulation range and scaled
// back to stored units. Sub-rate side: no lock, no allocation.
namespace EffectParameterReads {

inline bool HasModulations(const ModulatableIntParameterBase& parameter)
{
    const ServerObject::ChildList* children = parameter.GetChildList();
    return children != nullptr && !children->empty();
}

// In stored units, kept fractional.
float ModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices);

// In stored units, rounded to the nearest step (halves upwards).
int RoundedModulatedValue(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices);

// Sets `value` without an undo step and deletes every modulation.
void ResetParameter(ModulatableIntParameterBase& parameter, int value);

} // namespace EffectParameterReads

} // namespace Quorvane
