#pragma once

#include <array>

#include "Modules/Effects/GraphicEQ/EffectGraphicEQ.h"
#include "Modules/Effects/GraphicEQ/GraphicEQAudioRateParams.h"
#include "Modules/Effects/GraphicEQ/GraphicEQEffectDsp.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"

namespace Quorvane {

// "Graphic EQ" (type 33, "EQ"), no delay memory. It holds the twelve band
// layouts (whole hertz) and their peaking prewarps at Q 1, computed once, so
// that no block evaluates a tangent or a cosine.
class EffectAlgorithmGraphicEQ
    : public EffectAlgorithm<EffectGraphicEQ, GraphicEQAudioRateParams, GraphicEQEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 33;
    static constexpr std::uint32_t kFixedCost = 24900;
    static constexpr int kLayoutCount = 12;
    static constexpr int kBandCount = EffectGraphicEQ::kBandCount;

    EffectAlgorithmGraphicEQ();

    // `layout` 0..11 (others are held at the ends), `band` 0..6.
    int GetFrequency(int layout, int band) const;
    PeakingBandPrewarpValues GetPrewarp(int layout, int band) const;

private:
    std::array<std::array<PeakingBandPrewarpValues, kBandCount>, kLayoutCount> mPrewarps;
};

} // namespace Quorvane
