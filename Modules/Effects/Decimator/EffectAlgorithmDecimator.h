/*
 * Ties the Decimator's control object, its per-block values and its audio processor into one
 * algorithm type, and passes the type number, name and remaining settings to the base.
 */
#pragma once

#include "Modules/Effects/Decimator/DecimatorAudioRateParams.h"
#include "Modules/Effects/Decimator/DecimatorEffectDsp.h"
#include "Modules/Effects/Decimator/EffectDecimator.h"

namespace Quorvane {

// The "Decimator" (type 16): no category, no delay memory.
class EffectAlgorithmDecimator
    : public EffectAlgorithm<EffectDecimator, DecimatorAudioRateParams, DecimatorEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 16;

    EffectAlgorithmDecimator() : EffectAlgorithm({kTypeNumber, "Decimator", nullptr, 25500, 0, false, false}) {}
};

} // namespace Quorvane
