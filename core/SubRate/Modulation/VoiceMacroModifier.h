#pragma once

#include "Parameter/ModulationSourceData.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"

namespace Quorvane {

// The current value of one program macro modifier (ProgramMacroModifiers::
// Modifier) as the voices of `data` see it: copy 1 where the data reports
// the per-channel flag or is a voice vector with its alternate flag set,
// else copy 0; 0 when the data has no owner or the owner no modifiers.
// Audio side (sub-rate pass): plain reads, no allocation.
float ReadVoiceMacroModifier(const ModulationSourceData& data, int modifier);

} // namespace Quorvane
