#pragma once

#include "Modules/Effects/Tremolo/EffectTremolo.h"
#include "Modules/Effects/Tremolo/TremoloAudioRateParams.h"
#include "Modules/Effects/Tremolo/TremoloEffectDsp.h"

namespace Quorvane {

// "Tremolo", type 77: no category, fixed cost 25300, no delay memory; the
// slot clears neither the DSP area nor delay memory for it.
class EffectAlgorithmTremolo : public EffectAlgorithm<EffectTremolo, TremoloAudioRateParams, TremoloEffectDsp> {
public:
    EffectAlgorithmTremolo() : EffectAlgorithm({77, "Tremolo", nullptr, 25300, 0, false, false}) {}
};

} // namespace Quorvane
