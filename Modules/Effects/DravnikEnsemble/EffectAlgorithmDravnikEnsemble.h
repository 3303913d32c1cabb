#pragma once

#include "Modules/Effects/DravnikEnsemble/DravnikEnsembleAudioRateParams.h"
#include "Modules/Effects/DravnikEnsemble/DravnikEnsembleEffectDsp.h"
#include "Modules/Effects/DravnikEnsemble/EffectDravnikEnsemble.h"

namespace Quorvane {

// "Dravnik Ensemble", type 60, category "Chorus": fixed cost 17600, one mono
// line of 512 words of delay memory; the slot clears neither the DSP area
// nor the delay memory for it.
class EffectAlgorithmDravnikEnsemble
    : public EffectAlgorithm<EffectDravnikEnsemble, DravnikEnsembleAudioRateParams, DravnikEnsembleEffectDsp> {
public:
    EffectAlgorithmDravnikEnsemble()
        : EffectAlgorithm({60, "Dravnik Ensemble", "Chorus", 17600, 512, false, false})
    {
    }
};

} // namespace Quorvane
