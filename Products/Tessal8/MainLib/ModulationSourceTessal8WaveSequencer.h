#pragma once

#include "SubRate/Modulation/Descriptors/ModulationSource.h"

namespace Quorvane {

class Voice;
struct WaveSequencerSubRateParams;

// The modulation source "Wave Sequencer" of the product's program patch: per
// lane of a voice vector, the value of the lane's wave-sequence note. While
// the note's state is active it is the state's current value for the voice
// that plays the current step (the state's current holder) and the state's
// previous value for the other voice; lanes without a voice, without a
// wave-sequence state or with a state that is not active give 0, as does
// source data without a voice vector. The current value is the generator's
// output value 0 (the Step Seq lane's value of the current step), the
// previous value its output value 2 (the value of the step before), both
// read at the voice lane the note runs on: that of its first voice, which
// may sit in any lane of any vector, whatever lane the reading voice has.
//
// Threads: the value operations on the audio side, plain reads.
class ModulationSourceTessal8WaveSequencer final : public ModulationSource {
public:
    ModulationSourceTessal8WaveSequencer() : ModulationSource("Wave Sequencer") {}

    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const override;
    // The value for `voice` of the note state `state` (see the class
    // comment).
    static float GetVoiceValue(const Voice& voice, const WaveSequencerSubRateParams& state);
};

} // namespace Quorvane
