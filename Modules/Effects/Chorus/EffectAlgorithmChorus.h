#pragma once

#include "Modules/Effects/Chorus/ChorusAudioRateParams.h"
#include "Modules/Effects/Chorus/ChorusEffectDsp.h"
#include "Modules/Effects/Chorus/EffectChorus.h"

namespace Quorvane {

// "Modern Chorus" (type 13, category "Chorus"): two lines of 16384 words,
// left then right; neither the DSP area nor the line is cleared.
class EffectAlgorithmChorus : public EffectAlgorithm<EffectChorus, ChorusAudioRateParams, ChorusEffectDsp> {
public:
    EffectAlgorithmChorus() : EffectAlgorithm({13, "Modern Chorus", "Chorus", 18400, 0x8000, false, false}) {}
};

} // namespace Quorvane
