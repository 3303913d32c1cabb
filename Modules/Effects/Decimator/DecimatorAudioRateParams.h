#pragma once

#include <cstdint>

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Decimator's values of one block, computed by EffectDecimator in the
// sub-rate pass and read by DecimatorEffectDsp on the "Mixer" thread. Built
// in place with every value 0 and the LFO record at its initial values (own
// clock, no increment, "Triangle", shape 0).
class DecimatorAudioRateParams : public EffectAudioRateParams<DecimatorAudioRateParams> {
public:
    // "Sampling Freq" in Hz × 2^30 / 48000, truncated: a quarter of the
    // sample-and-hold phase's advance per frame (48000 Hz is one whole turn).
    std::int32_t samplingIncrement = 0;
    // The pre-filter's one-pole coefficient, (48000 - Hz) / 48000, or 0 with
    // "Pre LPF" off.
    float preFilterCoefficient = 0.0f;
    // "High Damping" as a fraction: the damping filter's one-pole coefficient.
    float damping = 0.0f;
    // "Output Level" as a linear gain (0 at minus infinity).
    float outputGain = 0.0f;
    float inputGain = 0.0f;
    // "LFO Depth" as a fraction.
    float lfoDepth = 0.0f;
    // "Resolution", 4 .. 24 bits.
    std::int8_t bits = 0;
    EffectLfoRecord lfo;
};

} // namespace Quorvane
