#pragma once

#include <array>

#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Parametric EQ: the input trim as a linear gain and the
// four bands' sections, band 1 first (y = b0 x + b1 x1 + b2 x2 + a1 y1 +
// a2 y2, feedback added). A band that is off holds the identity section.
class ParametricEQAudioRateParams : public EffectAudioRateParams<ParametricEQAudioRateParams> {
public:
    static constexpr int kBandCount = 4;

    float trimGain = 1.0f;
    std::array<SecondOrderCoefficients, kBandCount> bands{};
};

} // namespace Quorvane
