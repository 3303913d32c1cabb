#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Umbrel reverb's parameter block. Every block's computation writes all
// fields before the DSP reads them; they start as pass-through equalisers
// and a silent input only so that a copy never reads indeterminate values.
class UmbrelAudioRateParams : public EffectAudioRateParams<UmbrelAudioRateParams> {
public:
    // Linear gain of the input's mono sum.
    float inputGain = 0.0f;
    // The input low-pass's coefficient, 0..0.99.
    float rolloff = 0.0f;
    // In samples.
    std::uint32_t preDelay = 0;
    // The first two and the last two input diffusers' coefficients.
    float inputDiffusion1 = 0.0f;
    float inputDiffusion2 = 0.0f;
    // The gain at the end of each tank branch, 0.01..0.99.
    float decay = 0.01f;
    // The modulated tank all-passes' coefficient (-0.8..0) and the second
    // tank all-passes' (0.25..0.5).
    float tankDiffusion1 = 0.0f;
    float tankDiffusion2 = 0.25f;
    // The tank low-pass's coefficient, 0..0.99.
    float damping = 0.0f;
    // The tank modulation's phase increment per sample (2^32 a cycle).
    std::int32_t lfoIncrement = 0;
    // 0..1.
    float lfoDepth = 0.0f;
    // Scale of every tank length and tap, 0.05..1.
    float size = 1.0f;
    // The pre-equalisers as y = b0·x + b1·x[n−1] + b2·x[n−2] + a1·y[n−1] +
    // a2·y[n−2].
    float preEq1[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float preEq2[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The tank's bass shelf as y = b0·x + b1·x[n−1] + a1·y[n−1].
    float bassShelf[3] = {1.0f, 0.0f, 0.0f};
};

} // namespace Quorvane
