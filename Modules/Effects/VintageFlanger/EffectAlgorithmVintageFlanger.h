#pragma once

#include "Modules/Effects/VintageFlanger/EffectVintageFlanger.h"
#include "Modules/Effects/VintageFlanger/VintageFlangerAudioRateParams.h"
#include "Modules/Effects/VintageFlanger/VintageFlangerEffectDsp.h"

namespace Quorvane {

// "Vintage Flanger" (type 83, category "Flanger"): one mono line of 1024
// words; neither the DSP area nor the line is cleared.
class EffectAlgorithmVintageFlanger
    : public EffectAlgorithm<EffectVintageFlanger, VintageFlangerAudioRateParams, VintageFlangerEffectDsp> {
public:
    EffectAlgorithmVintageFlanger()
        : EffectAlgorithm({83, "Vintage Flanger", "Flanger", 22800, 1024, false, false})
    {
    }
};

} // namespace Quorvane
