#pragma once

#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

namespace Quorvane {

// The wave-sequence note state a voice's initial state holds; null for a
// voice of another kind of note. Audio side, plain reads.
inline const WaveSequencerSubRateParams* GetWaveSequenceNoteOfVoice(const Voice& voice)
{
    const VoiceInitialState* initial = voice.GetInitialState();
    return initial != nullptr ? static_cast<const WaveSequencerSubRateParams*>(initial->waveSequencerState) : nullptr;
}

// Whether `voice` plays the current step of `state`: it is the state's
// current holder.
inline bool IsCurrentWaveSequenceHolder(const Voice& voice, const WaveSequencerSubRateParams& state)
{
    const VoiceInitialState* initial = voice.GetInitialState();
    return initial != nullptr && state.holders[state.currentVoice & 1u] == initial;
}

// The voice lane the note's generator runs on and writes its output values
// at: that of its first attached voice, wherever that voice sits; lane 0
// before a voice is attached.
inline int GetWaveSequenceNoteLane(const WaveSequencerSubRateParams& state)
{
    const Voice* first = state.GetFirstVoice();
    return first != nullptr && first->GetVectorLane() > 0 ? first->GetVectorLane() & 3 : 0;
}

// Per lane of the data's voice vector, `value` of the lane's voice and its
// active wave-sequence state; 0 elsewhere.
template <class VoiceValue>
Float4 GetWaveSequenceLaneValues(const ModulationSourceData& data, VoiceValue value)
{
    alignas(16) float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const SoundingVoiceVector* vector = data.GetVoiceVector()) {
        for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
            const Voice* voice = vector->GetVoice(lane);
            const WaveSequencerSubRateParams* state = voice != nullptr ? GetWaveSequenceNoteOfVoice(*voice) : nullptr;
            if (state != nullptr)
                lanes[lane] = value(*voice, *state);
        }
    }
    return Float4::Load(lanes);
}

} // namespace Quorvane
