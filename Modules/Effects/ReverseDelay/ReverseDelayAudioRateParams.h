#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Reverse Delay: input gain (with the mono sum's 0.5),
// feedback and where it goes, the forward feedback tap's length, the two
// echo lengths and the reversed segment's length in samples, the three
// levels, the damping, the sync trigger's state and the delay-time
// smoothing coefficient. The last usage value is the control side's memory
// of what it reported to the usage meter; the DSP never reads it.
class ReverseDelayAudioRateParams : public EffectAudioRateParams<ReverseDelayAudioRateParams> {
public:
    float inputGain = 0.0f;
    float feedback = 0.0f;
    // "Reverse/Forward": the feedback goes back into the reversal.
    bool feedbackIntoReversal = false;
    float forwardFeedbackDelay = 0.0f;
    float delayL = 0.0f;
    float delayR = 0.0f;
    float reverseLength = 1.0f;
    float reverseLevel = 0.0f;
    float levelL = 0.0f;
    float levelR = 0.0f;
    float damping = 0.0f;
    // The trigger source is above its threshold.
    bool syncTrigger = false;
    float smoothing = 1.0f;
    std::int32_t lastUsage = 0;
};

} // namespace Quorvane
