#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block's numbers of the EP Chorus, after the wet and dry gains.
class EPChorusAudioRateParams : public EffectAudioRateParams<EPChorusAudioRateParams> {
public:
    // LFO phase step per sample; the full circle is 2^32.
    std::int32_t increment = 0;
    // Sweep amount 0..1.
    float depth = 0.0f;
};

} // namespace Quorvane
