/*
 * Binds the limiter's control object, its per-block parameters and its processor into one effect
 * algorithm, and hands the base class the fixed type number, cost and memory figures.
 */
#pragma once

#include "Modules/Effects/MasteringLimiter/EffectMasteringLimiter.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterAudioRateParams.h"
#include "Modules/Effects/MasteringLimiter/MasteringLimiterEffectDsp.h"

namespace Quorvane {

// "Mastering Limiter" (type 41, no category): 128 words of delay memory for
// its 64-frame look-ahead.
class EffectAlgorithmMasteringLimiter
    : public EffectAlgorithm<EffectMasteringLimiter, MasteringLimiterAudioRateParams, MasteringLimiterEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 41;
    static constexpr std::uint32_t kFixedCost = 23500;

    // The delay size comes from the processor's own constant because Reset clears exactly
    // kDelayWords floats of that memory.
    EffectAlgorithmMasteringLimiter()
        : EffectAlgorithm({kTypeNumber, "Mastering Limiter", nullptr, kFixedCost,
                           MasteringLimiterEffectDsp::kDelayWords, false, false})
    {
    }
};

} // namespace Quorvane
