#pragma once

#include "Modules/Effects/Umbrel/EffectUmbrel.h"
#include "Modules/Effects/Umbrel/UmbrelAudioRateParams.h"
#include "Modules/Effects/Umbrel/UmbrelEffectDsp.h"

namespace Quorvane {

// "Umbrel" (type 52, category "Reverb"): ten lines in the first 0x1c000
// words of the slot's delay memory; neither the DSP area nor the memory is
// cleared.
class EffectAlgorithmUmbrel : public EffectAlgorithm<EffectUmbrel, UmbrelAudioRateParams, UmbrelEffectDsp> {
public:
    static_assert(UmbrelEffectDsp::kMemoryWords == 0x1c000, "the ten lines fill the algorithm's delay memory");

    EffectAlgorithmUmbrel() : EffectAlgorithm({52, "Umbrel", "Reverb", 99200, 0x1c000, false, false}) {}
};

} // namespace Quorvane
