#pragma once

#include "Modules/Effects/OrangeBlackPhase/EffectOrangeBlackPhase.h"
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseAudioRateParams.h"
#include "Modules/Effects/OrangeBlackPhase/OrangeBlackPhaseEffectDsp.h"

namespace Quorvane {

// The common base of the two phase algorithms: one parameter block, no
// delay memory, nothing cleared; each type names its effect object and DSP.
template <class EffectT, class DspT>
class EffectAlgorithmOrangeBlackPhase : public EffectAlgorithm<EffectT, OrangeBlackPhaseAudioRateParams, DspT> {
    static_assert(std::is_base_of_v<EffectOrangeBlackPhase, EffectT>, "a phase type's effect object");
    static_assert(std::is_base_of_v<OrangeBlackPhaseEffectDsp, DspT>, "a phase type's DSP");

public:
    EffectAlgorithmOrangeBlackPhase(std::uint32_t type, const char* name, std::uint32_t fixedCost)
        : EffectAlgorithm<EffectT, OrangeBlackPhaseAudioRateParams, DspT>(
              {type, name, "Phaser", fixedCost, 0, false, false})
    {
    }
};

// Type 11, "Black Phase".
class EffectAlgorithmBlackPhase : public EffectAlgorithmOrangeBlackPhase<EffectBlackPhase, BlackPhaseEffectDsp> {
public:
    EffectAlgorithmBlackPhase() : EffectAlgorithmOrangeBlackPhase(11, "Black Phase", 16200) {}
};

// Type 51, "Orange Phase".
class EffectAlgorithmOrangePhase : public EffectAlgorithmOrangeBlackPhase<EffectOrangePhase, OrangePhaseEffectDsp> {
public:
    EffectAlgorithmOrangePhase() : EffectAlgorithmOrangeBlackPhase(51, "Orange Phase", 18200) {}
};

} // namespace Quorvane
