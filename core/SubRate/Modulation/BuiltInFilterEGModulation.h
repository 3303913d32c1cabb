#pragma once

#include "SubRate/Modulation/BuiltInMacroControlledModulation.h"

namespace Quorvane {

// "Frequency EG Modulation" of every filter model: its intensity follows the
// program's "Filter EG Intensity" macro modifier.
class BuiltInFilterEGModulation : public BuiltInMacroControlledModulation {
public:
    using BuiltInMacroControlledModulation::BuiltInMacroControlledModulation;

    // ProgramMacroModifiers::FILTER_EG_INTENSITY, copy 1 for a voice vector
    // with its alternate flag set.
    float GetMacroValue(const ProgramMacroModifiers& modifiers, const ModulationSourceData& data) const override;
};

} // namespace Quorvane
