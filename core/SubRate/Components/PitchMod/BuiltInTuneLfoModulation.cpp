/*
 * Takes the macro value from the voice's modulation data; the program modifiers passed in go
 * unused.
 */
#include "SubRate/Components/PitchMod/BuiltInTuneLfoModulation.h"

#include "SubRate/Modulation/VoiceMacroModifier.h"

namespace Quorvane {

float BuiltInTuneLfoModulation::GetMacroValue(const ProgramMacroModifiers&, const ModulationSourceData& data) const
{
    return ReadVoiceMacroModifier(data, ProgramMacroModifiers::PITCH_LFO_AMOUNT);
}

} // namespace Quorvane
