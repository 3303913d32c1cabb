#pragma once

#include "Modules/Effects/HarmonicChorus/EffectHarmonicChorus.h"
#include "Modules/Effects/HarmonicChorus/HarmonicChorusAudioRateParams.h"
#include "Modules/Effects/HarmonicChorus/HarmonicChorusEffectDsp.h"

namespace Quorvane {

// Type 35, "Harmonic Chorus" in "Chorus": two lines of 8192 words (left,
// then right), neither the DSP area nor the lines cleared by the slot.
class EffectAlgorithmHarmonicChorus
    : public EffectAlgorithm<EffectHarmonicChorus, HarmonicChorusAudioRateParams, HarmonicChorusEffectDsp> {
public:
    EffectAlgorithmHarmonicChorus()
        : EffectAlgorithm(
              {35, "Harmonic Chorus", "Chorus", 30100, 2 * HarmonicChorusEffectDsp::kLineLength, false, false})
    {
    }
};

} // namespace Quorvane
