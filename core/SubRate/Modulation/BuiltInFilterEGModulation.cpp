/*
 * Supplies the macro value that the base class applies in GetMacroScaledIntensity; data without a
 * voice vector falls back to copy 0, as does a vector whose alternate flag is clear.
 */
#include "SubRate/Modulation/BuiltInFilterEGModulation.h"

#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"

namespace Quorvane {

float BuiltInFilterEGModulation::GetMacroValue(const ProgramMacroModifiers& modifiers,
                                               const ModulationSourceData& data) const
{
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    const bool alternate = vector != nullptr && vector->GetAlternateValueFlag();
    return modifiers.GetValue(ProgramMacroModifiers::FILTER_EG_INTENSITY, alternate ? 1 : 0);
}

} // namespace Quorvane
