#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block's numbers of the Vintage Chorus, after the wet and dry gains.
// Every block's computation writes all of them; built in place they hold
// zeros, so a DSP reset before the first computation reads defined values.
class VintageChorusAudioRateParams : public EffectAudioRateParams<VintageChorusAudioRateParams> {
public:
    // LFO phase step per sample; the full circle is 2^32.
    std::int32_t increment = 0;
    // 1 - the depth fraction.
    float inverseDepth = 0.0f;
    // (1 - the manual fraction)^2, the position the sweep rests at.
    float manualPosition = 0.0f;
    // 0 mono, otherwise stereo.
    std::int8_t outputMode = 0;
};

} // namespace Quorvane
