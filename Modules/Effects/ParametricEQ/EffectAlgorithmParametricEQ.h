#pragma once

#include "Modules/Effects/ParametricEQ/EffectParametricEQ.h"
#include "Modules/Effects/ParametricEQ/ParametricEQAudioRateParams.h"
#include "Modules/Effects/ParametricEQ/ParametricEQEffectDsp.h"

namespace Quorvane {

// "Parametric EQ" (type 54, "EQ"): no delay memory, no tables of its own.
class EffectAlgorithmParametricEQ
    : public EffectAlgorithm<EffectParametricEQ, ParametricEQAudioRateParams, ParametricEQEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 54;
    static constexpr std::uint32_t kFixedCost = 13000;

    EffectAlgorithmParametricEQ()
        : EffectAlgorithm({kTypeNumber, "Parametric EQ", "EQ", kFixedCost, 0, false, false})
    {
    }
};

} // namespace Quorvane
