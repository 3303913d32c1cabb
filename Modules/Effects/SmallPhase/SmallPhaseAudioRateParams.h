#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block's numbers of the "Small Phase": the sweep oscillator's step and
// which of the two colour tables applies.
class SmallPhaseAudioRateParams : public EffectAudioRateParams<SmallPhaseAudioRateParams> {
public:
    // Added to the oscillator phase every frame; 2^32 is one cycle.
    std::int32_t phaseIncrement = 0;
    // 0 or 1.
    std::uint8_t color = 0;
};

} // namespace Quorvane
