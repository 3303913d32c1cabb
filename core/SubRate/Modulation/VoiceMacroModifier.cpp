/*
 * Picks which of the two copies of a program macro modifier a voice reads, falling back to 0 when
 * there are no modifiers.
 */
#include "SubRate/Modulation/VoiceMacroModifier.h"

#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

float ReadVoiceMacroModifier(const ModulationSourceData& data, int modifier)
{
    const ProgramMacroModifiers* const* modifiers = data.GetProgramMacroModifiers();
    if (modifiers == nullptr || *modifiers == nullptr)
        return 0.0f;
    const SoundingVoiceVector* vector = data.GetVoiceVector();
    // Either flag alone selects copy 1; a missing voice vector counts as not set.
    const bool alternate = data.GetPerChannelFlag() || (vector != nullptr && vector->GetAlternateValueFlag());
    return (*modifiers)->GetValue(modifier, alternate ? 1 : 0);
}

} // namespace Quorvane
