#pragma once

#include "Modules/Effects/GuitarAmp/EffectGuitarAmp.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpAudioRateParams.h"
#include "Modules/Effects/GuitarAmp/GuitarAmpEffectDsp.h"

namespace Quorvane {

// The "Guitar Amp" (type 34, category "Amp"): 128 words of delay memory for
// the cabinet's reflection ring.
class EffectAlgorithmGuitarAmp
    : public EffectAlgorithm<EffectGuitarAmp, GuitarAmpAudioRateParams, GuitarAmpEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 34;

    EffectAlgorithmGuitarAmp() : EffectAlgorithm({kTypeNumber, "Guitar Amp", "Amp", 57500, 128, false, false}) {}
};

} // namespace Quorvane
