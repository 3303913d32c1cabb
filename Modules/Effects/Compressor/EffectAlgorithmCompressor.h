#pragma once

#include "Modules/Effects/Compressor/CompressorAudioRateParams.h"
#include "Modules/Effects/Compressor/CompressorEffectDsp.h"
#include "Modules/Effects/Compressor/EffectCompressor.h"

namespace Quorvane {

// "Modern Compressor" (type 14, "Compressor"): 2048 words of delay memory
// for its two rings.
class EffectAlgorithmCompressor
    : public EffectAlgorithm<EffectCompressor, CompressorAudioRateParams, CompressorEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 14;
    static constexpr std::uint32_t kFixedCost = 80000;

    EffectAlgorithmCompressor()
        : EffectAlgorithm(
              {kTypeNumber, "Modern Compressor", "Compressor", kFixedCost, CompressorEffectDsp::kDelayWords, false, false})
    {
    }
};

} // namespace Quorvane
