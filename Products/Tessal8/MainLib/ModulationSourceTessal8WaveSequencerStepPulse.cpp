/*
 * Passes GetVoiceValue to GetWaveSequenceLaneValues as the per-voice function, so the lane
 * handling stays in that helper and only the 1 or 0 is decided here; outputs other than 0 give
 * zero in every lane.
 */
#include "Products/Tessal8/MainLib/ModulationSourceTessal8WaveSequencerStepPulse.h"

#include "Products/Tessal8/MainLib/WaveSequenceNoteOfVoice.h"

namespace Quorvane {

Float4 ModulationSourceTessal8WaveSequencerStepPulse::GetValue(const ModulationSourceData& data,
                                                               int outputIndex) const
{
    if (outputIndex != 0)
        return Float4(0.0f);
    return GetWaveSequenceLaneValues(data, &GetVoiceValue);
}

float ModulationSourceTessal8WaveSequencerStepPulse::GetVoiceValue(const Voice& voice,
                                                                   const WaveSequencerSubRateParams& state)
{
    return state.IsActive() && IsCurrentWaveSequenceHolder(voice, state) ? 1.0f : 0.0f;
}

} // namespace Quorvane
