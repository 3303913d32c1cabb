#pragma once

#include "SubRate/Modulation/BuiltInMacroControlledModulation.h"

namespace Quorvane {

// "Tune LFO Modulation" of the voice pitch: a built-in modulation of "Tune"
// whose intensity also follows the program's "Pitch LFO Amount" macro
// modifier.
class BuiltInTuneLfoModulation : public BuiltInMacroControlledModulation {
public:
    using BuiltInMacroControlledModulation::BuiltInMacroControlledModulation;

    float GetMacroValue(const ProgramMacroModifiers& modifiers, const ModulationSourceData& data) const override;
};

} // namespace Quorvane
