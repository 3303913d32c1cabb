#pragma once

#include "SubRate/Modulation/Descriptors/ModulationSource.h"

namespace Quorvane {

class Voice;
struct WaveSequencerSubRateParams;

// The modulation source "Wave Sequencer Step Pulse" of the product's program
// patch: per lane of a voice vector, 1 while the lane's voice plays the
// current step of its active wave-sequence note (it is the state's current
// holder), else 0; lanes without an active state, and source data without a
// voice vector, give 0.
//
// Threads: the value operations on the audio side, plain reads.
class ModulationSourceTessal8WaveSequencerStepPulse final : public ModulationSource {
public:
    ModulationSourceTessal8WaveSequencerStepPulse() : ModulationSource("Wave Sequencer Step Pulse") {}

    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    // The value for `voice` of the note state `state`.
    static float GetVoiceValue(const Voice& voice, const WaveSequencerSubRateParams& state);
};

} // namespace Quorvane
