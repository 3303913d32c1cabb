#pragma once

#include <cstdint>

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// What the Tremolo's effect object hands its DSP each block.
class TremoloAudioRateParams : public EffectAudioRateParams<TremoloAudioRateParams> {
public:
    // Linear input gain.
    float trimGain = 0.0f;
    // Tremolo depth, 0 .. 1.
    float depth = 0.0f;
    // Envelope sensitivity, 0 .. 1.
    float sensitivity = 0.0f;
    // Bend of the envelope, -1 .. 1.
    float envelopeShape = 0.0f;
    // What a full envelope adds to the depth, -1 .. 1.
    float depthEnvelopeAmount = 0.0f;
    // What a full envelope adds to the LFO's phase increment per sample
    // (2^32 a full cycle).
    std::int32_t rateEnvelopeAmount = 0;
    // The stereo LFO's part: clock, shape and the two channel phases.
    EffectLfoRecord lfo;
    // The TremoloLfoWaveform index.
    std::uint8_t waveform = 0;
};

} // namespace Quorvane
