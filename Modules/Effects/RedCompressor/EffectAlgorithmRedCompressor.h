/*
 * Ties the compressor's control side, parameter block and audio object into one algorithm, and
 * passes the base the record that holds its type number, name, category and cost.
 */
#pragma once

#include "Modules/Effects/RedCompressor/EffectRedCompressor.h"
#include "Modules/Effects/RedCompressor/RedCompressorAudioRateParams.h"
#include "Modules/Effects/RedCompressor/RedCompressorEffectDsp.h"

namespace Quorvane {

// "Red Compressor" (type 61, "Compressor"), no delay memory.
class EffectAlgorithmRedCompressor
    : public EffectAlgorithm<EffectRedCompressor, RedCompressorAudioRateParams, RedCompressorEffectDsp> {
public:
    // Goes into the record below as the algorithm's type.
    static constexpr std::uint32_t kTypeNumber = 61;
    static constexpr std::uint32_t kFixedCost = 18900;

    EffectAlgorithmRedCompressor()
        : EffectAlgorithm({kTypeNumber, "Red Compressor", "Compressor", kFixedCost, 0, false, false})
    {
    }
};

} // namespace Quorvane
