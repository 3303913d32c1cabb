#pragma once

#include "Modules/Effects/ReverseDelay/EffectReverseDelay.h"
#include "Modules/Effects/ReverseDelay/ReverseDelayAudioRateParams.h"
#include "Modules/Effects/ReverseDelay/ReverseDelayEffectDsp.h"

namespace Quorvane {

// "Reverse Delay" (type 64, "Delay"): the reverse ring (131072 words) and
// the forward ring (65536 words) in the slot's delay memory, neither it nor
// the DSP area cleared before a start.
class EffectAlgorithmReverseDelay
    : public EffectAlgorithm<EffectReverseDelay, ReverseDelayAudioRateParams, ReverseDelayEffectDsp> {
public:
    EffectAlgorithmReverseDelay() : EffectAlgorithm({64, "Reverse Delay", "Delay", 36000, 0x30000, false, false}) {}
};

} // namespace Quorvane
