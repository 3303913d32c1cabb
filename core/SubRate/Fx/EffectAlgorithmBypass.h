#pragma once

#include "SubRate/Fx/BypassEffectAudioRateParams.h"
#include "SubRate/Fx/BypassEffectDsp.h"
#include "SubRate/Fx/EffectBypass.h"

namespace Quorvane {

// Type 0, "Off": no category, no cost, no delay memory; the slot clears its
// DSP area and (empty) delay memory for it. Always entry 0 of the registry.
class EffectAlgorithmBypass
    : public EffectAlgorithm<EffectBypass, BypassEffectAudioRateParams, BypassEffectDsp> {
public:
    EffectAlgorithmBypass() : EffectAlgorithm({0, "Off", nullptr, 0, 0, true, true}) {}
};

} // namespace Quorvane
