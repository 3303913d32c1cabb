#include "Products/Tessal8/MainLib/ModulationSourceTessal8WaveSequencer.h"

#include "Products/Tessal8/MainLib/WaveSequenceNoteOfVoice.h"

namespace Quorvane {

Float4 ModulationSourceTessal8WaveSequencer::GetValue(const ModulationSourceData& data, int outputIndex) const
{
    if (outputIndex != 0)
        return Float4(0.0f);
    return GetWaveSequenceLaneValues(data, &GetVoiceValue);
}

float ModulationSourceTessal8WaveSequencer::GetVoiceValue(const Voice& voice, const WaveSequencerSubRateParams& state)
{
    if (!state.IsActive())
        return 0.0f;
    return IsCurrentWaveSequenceHolder(voice, state) ? state.outputs[0].value[0] : state.outputs[1].value[0];
}

} // namespace Quorvane
