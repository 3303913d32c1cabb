#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block's numbers of the "Black Phase" and "Orange Phase": the sweep
// oscillator's step, how far the sweep follows the oscillator rather than
// "Manual", and the signed feedback of stage 2.
class OrangeBlackPhaseAudioRateParams : public EffectAudioRateParams<OrangeBlackPhaseAudioRateParams> {
public:
    // Added to the oscillator phase every frame; 2^32 is one cycle.
    std::int32_t phaseIncrement = 0;
    // 1 - depth.
    float depthComplement = 0.0f;
    // The manual position squared.
    float manualSquared = 0.0f;
    // -0.8 .. 0.8.
    float feedback = 0.0f;
};

} // namespace Quorvane
