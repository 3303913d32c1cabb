#pragma once

#include "Modules/Effects/StereoCrossDelay/EffectStereoCrossDelay.h"
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayAudioRateParams.h"
#include "Modules/Effects/StereoCrossDelay/StereoCrossDelayEffectDsp.h"

namespace Quorvane {

// "Stereo/Cross Delay" (type 72, "Delay"): two lines of 131072 words in the
// slot's delay memory, neither it nor the DSP area cleared before a start.
class EffectAlgorithmStereoCrossDelay
    : public EffectAlgorithm<EffectStereoCrossDelay, StereoCrossDelayAudioRateParams, StereoCrossDelayEffectDsp> {
public:
    EffectAlgorithmStereoCrossDelay()
        : EffectAlgorithm({72, "Stereo/Cross Delay", "Delay", 31200, 0x40000, false, false})
    {
    }
};

} // namespace Quorvane
