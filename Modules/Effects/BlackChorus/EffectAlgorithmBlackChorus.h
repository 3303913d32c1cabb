#pragma once

#include "Modules/Effects/BlackChorus/BlackChorusAudioRateParams.h"
#include "Modules/Effects/BlackChorus/BlackChorusEffectDsp.h"
#include "Modules/Effects/BlackChorus/EffectBlackChorus.h"

namespace Quorvane {

// "Black Chorus/Flanger" (type 10, category "Chorus"): one mono line of
// 1024 words; neither the DSP area nor the line is cleared.
class EffectAlgorithmBlackChorus
    : public EffectAlgorithm<EffectBlackChorus, BlackChorusAudioRateParams, BlackChorusEffectDsp> {
public:
    EffectAlgorithmBlackChorus()
        : EffectAlgorithm({10, "Black Chorus/Flanger", "Chorus", 28800, 1024, false, false})
    {
    }
};

} // namespace Quorvane
