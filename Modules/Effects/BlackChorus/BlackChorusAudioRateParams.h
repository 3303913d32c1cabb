#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Black Chorus/Flanger's parameter block; every block's computation
// writes all of it before the DSP reads it.
class BlackChorusAudioRateParams : public EffectAudioRateParams<BlackChorusAudioRateParams> {
public:
    // LFO phase step per sample; 2^32 is one cycle.
    std::int32_t increment = 0;
    // Linear input gain.
    float trimGain = 0.0f;
    // Sweep amount 0 .. 1.
    float width = 0.0f;
    // A: share of the processed signal written into the line.
    float lineSend = 0.0f;
    // B: share of the processed signal sent straight to the output.
    float direct = 0.0f;
    // C: share of the left output fed back into the line.
    float feedback = 0.0f;
    // Output Mode is Stereo: the right channel takes the delayed part inverted.
    std::uint8_t stereo = 0;
};

} // namespace Quorvane
