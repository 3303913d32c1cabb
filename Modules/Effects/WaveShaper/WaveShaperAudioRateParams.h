#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Wave Shaper's values of one block, computed by EffectWaveShaper in the
// sub-rate pass and read by WaveShaperEffectDsp on the "Mixer" thread; built
// in place with every value 0.
class WaveShaperAudioRateParams : public EffectAudioRateParams<WaveShaperAudioRateParams> {
public:
    // A curve entry of "Wave Shaper Type", 0 .. 59.
    using WaveType = std::int8_t;

    // Linear gain of "Input Trim" × linear gain of "Scale".
    float inputGain = 0.0f;
    // The three pre-filter stages' one-pole coefficient, 2^-15 .. 1.
    float lowPassCoefficient = 0.0f;
    // 2 × linear gain of "Output Level".
    float outputGain = 0.0f;
    // b0, b1, a1 of the first-order low and high shelves.
    float lowShelf[3] = {};
    float highShelf[3] = {};
    WaveType waveType = 0;
};

} // namespace Quorvane
