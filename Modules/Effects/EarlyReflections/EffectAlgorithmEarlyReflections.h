#pragma once

#include "Modules/Effects/EarlyReflections/EarlyReflectionsAudioRateParams.h"
#include "Modules/Effects/EarlyReflections/EarlyReflectionsEffectDsp.h"
#include "Modules/Effects/EarlyReflections/EffectEarlyReflections.h"

namespace Quorvane {

// "Early Reflections" (type 23, category "Reverb"): the tap line and four
// all-pass lines fill the slot's whole delay memory; neither the DSP area
// nor the memory is cleared.
class EffectAlgorithmEarlyReflections
    : public EffectAlgorithm<EffectEarlyReflections, EarlyReflectionsAudioRateParams, EarlyReflectionsEffectDsp> {
public:
    static_assert(EarlyReflectionsEffectDsp::kMemoryWords == 0x40000, "the lines fill the slot's delay memory");

    EffectAlgorithmEarlyReflections()
        : EffectAlgorithm({23, "Early Reflections", "Reverb", 94100, 0x40000, false, false})
    {
    }
};

} // namespace Quorvane
