#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Tape Echo: input gain and tone, the damping pair's
// coefficients, the global and the three heads' feedbacks, saturation, the
// wow LFO's phase step and depth, tap 1's length and the other heads'
// positions as fractions of it, and each head's left and right gain. The
// last usage value, at the end, is the control side's memory of what it
// reported to "Tap1 Usage"; the DSP never reads it.
class TapeEchoAudioRateParams : public EffectAudioRateParams<TapeEchoAudioRateParams> {
public:
    float inputGain = 0.0f;
    float preTone = 0.0f;
    // a = 1 − "High Damping".
    float highDamping = 1.0f;
    // k of the damping pair's high-pass.
    float lowDamping = -0.999f;
    float feedback = 0.0f;
    float tap1Feedback = 0.0f;
    float tap2Feedback = 0.0f;
    float tap3Feedback = 0.0f;
    float saturation = 0.0f;
    // Phase step per frame (2^32 is one cycle).
    std::int32_t lfoIncrement = 0;
    // Wow depth in samples, 0 to 480.
    float lfoDepth = 0.0f;
    float tap1Delay = 0.0f;
    float tap2Position = 0.0f;
    float tap3Position = 0.0f;
    float tap1LeftGain = 0.0f;
    float tap1RightGain = 0.0f;
    float tap2LeftGain = 0.0f;
    float tap2RightGain = 0.0f;
    float tap3LeftGain = 0.0f;
    float tap3RightGain = 0.0f;
    std::int32_t lastUsage = 0;
};

} // namespace Quorvane
