#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Stereo/Cross Delay: per line its length in samples, its
// feedback and the control side's memory of the usage it last reported
// (never read by the DSP), then the shared input gain, damping
// coefficients, spread, routing and delay-time smoothing coefficient.
class StereoCrossDelayAudioRateParams : public EffectAudioRateParams<StereoCrossDelayAudioRateParams> {
public:
    float delayLeft = 0.0f;
    float feedbackLeft = 0.0f;
    std::int32_t lastUsageLeft = 0;
    float delayRight = 0.0f;
    float feedbackRight = 0.0f;
    std::int32_t lastUsageRight = 0;
    float inputGain = 0.0f;
    // a = 1 − "High Damping".
    float highDamping = 1.0f;
    // k of the damping pair's high-pass.
    float lowDamping = -0.99999f;
    // ("Stereo Width" + 100) × 0.005: 0 (swapped) to 1.
    float spread = 1.0f;
    // Each line feeds the other.
    bool cross = false;
    float smoothing = 1.0f;
};

} // namespace Quorvane
