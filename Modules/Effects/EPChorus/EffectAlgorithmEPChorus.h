#pragma once

#include "Modules/Effects/EPChorus/EPChorusAudioRateParams.h"
#include "Modules/Effects/EPChorus/EPChorusEffectDsp.h"
#include "Modules/Effects/EPChorus/EffectEPChorus.h"

namespace Quorvane {

// Type 26, "EP Chorus" in "Chorus": one mono line of 512 words, neither the
// DSP area nor the line cleared by the slot.
class EffectAlgorithmEPChorus : public EffectAlgorithm<EffectEPChorus, EPChorusAudioRateParams, EPChorusEffectDsp> {
public:
    EffectAlgorithmEPChorus()
        : EffectAlgorithm({26, "EP Chorus", "Chorus", 18700, EPChorusEffectDsp::kLineLength, false, false})
    {
    }
};

} // namespace Quorvane
