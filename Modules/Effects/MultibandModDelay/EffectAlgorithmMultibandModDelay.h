#pragma once

#include "Modules/Effects/MultibandModDelay/EffectMultibandModDelay.h"
#include "Modules/Effects/MultibandModDelay/MultibandModDelayAudioRateParams.h"
#include "Modules/Effects/MultibandModDelay/MultibandModDelayEffectDsp.h"

namespace Quorvane {

// "Multiband Mod. Delay" (type 46, category "Delay"): four rings of 65536
// floats fill the slot's delay memory; neither the DSP area nor the memory
// is cleared.
class EffectAlgorithmMultibandModDelay
    : public EffectAlgorithm<EffectMultibandModDelay, MultibandModDelayAudioRateParams, MultibandModDelayEffectDsp> {
public:
    static_assert(MultibandModDelayEffectDsp::kBands * MultibandModDelayEffectDsp::kRingWords == 0x40000,
                  "the rings fill the slot's delay memory");

    EffectAlgorithmMultibandModDelay()
        : EffectAlgorithm({46, "Multiband Mod. Delay", "Delay", 69000, 0x40000, false, false})
    {
    }
};

} // namespace Quorvane
