#pragma once

#include "Modules/Effects/VintageChorus/EffectVintageChorus.h"
#include "Modules/Effects/VintageChorus/VintageChorusAudioRateParams.h"
#include "Modules/Effects/VintageChorus/VintageChorusEffectDsp.h"

namespace Quorvane {

// Type 81, "Vintage Chorus" in "Chorus": one mono line of 512 words, neither
// the DSP area nor the line cleared by the slot.
class EffectAlgorithmVintageChorus
    : public EffectAlgorithm<EffectVintageChorus, VintageChorusAudioRateParams, VintageChorusEffectDsp> {
public:
    EffectAlgorithmVintageChorus()
        : EffectAlgorithm({81, "Vintage Chorus", "Chorus", 19600, VintageChorusEffectDsp::kLineLength, false, false})
    {
    }
};

} // namespace Quorvane
