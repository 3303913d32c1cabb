#pragma once

#include "Modules/Effects/LCRDelay/EffectLCRDelay.h"
#include "Modules/Effects/LCRDelay/LCRDelayAudioRateParams.h"
#include "Modules/Effects/LCRDelay/LCRDelayEffectDsp.h"

namespace Quorvane {

// "L/C/R Delay" (type 38, "Delay"): the whole 262144 words of a slot's
// delay memory, neither it nor the DSP area cleared before a start.
class EffectAlgorithmLCRDelay
    : public EffectAlgorithm<EffectLCRDelay, LCRDelayAudioRateParams, LCRDelayEffectDsp> {
public:
    EffectAlgorithmLCRDelay() : EffectAlgorithm({38, "L/C/R Delay", "Delay", 26800, 0x40000, false, false}) {}
};

} // namespace Quorvane
