#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the L/C/R Delay: the three tap lengths in samples, their
// linear levels, the damping coefficients of the centre feedback, the
// spread, input gain, feedback and the delay-time smoothing coefficient.
// The last usage value is the control side's memory of what it reported to
// the usage meter; the DSP never reads it.
class LCRDelayAudioRateParams : public EffectAudioRateParams<LCRDelayAudioRateParams> {
public:
    float delayL = 0.0f;
    float delayC = 0.0f;
    float delayR = 0.0f;
    float levelL = 0.0f;
    float levelC = 0.0f;
    float levelR = 0.0f;
    // a = 1 − "High Damping".
    float highDamping = 1.0f;
    // k of the damping pair's high-pass.
    float lowDamping = -0.99999f;
    // ("Stereo Width" + 100) × 0.005: 0.5 to 1.
    float spread = 1.0f;
    float inputGain = 0.0f;
    // "Feedback C", -1 to 1.
    float feedback = 0.0f;
    float smoothing = 1.0f;
    std::int32_t lastUsage = 0;
};

} // namespace Quorvane
