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
    // Output value 0 is the value vector of output 0, output value 2 that of
    // output 1 (RhythmicStepGeneratorLaneValues.h, OutputValue).
    const int lane = GetWaveSequenceNoteLane(state);
    return IsCurrentWaveSequenceHolder(voice, state) ? state.outputs[0].value[lane] : state.outputs[1].value[lane];
}

} // namespace Quorvane
