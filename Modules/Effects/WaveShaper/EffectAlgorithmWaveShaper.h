#pragma once

#include "Modules/Effects/WaveShaper/EffectWaveShaper.h"
#include "Modules/Effects/WaveShaper/WaveShaperAudioRateParams.h"
#include "Modules/Effects/WaveShaper/WaveShaperEffectDsp.h"

namespace Quorvane {

// The "Wave Shaper" (type 87): no category, no delay memory.
class EffectAlgorithmWaveShaper
    : public EffectAlgorithm<EffectWaveShaper, WaveShaperAudioRateParams, WaveShaperEffectDsp> {
public:
    static constexpr std::uint32_t kTypeNumber = 87;

    EffectAlgorithmWaveShaper() : EffectAlgorithm({kTypeNumber, "Wave Shaper", nullptr, 18600, 0, false, false}) {}
};

} // namespace Quorvane
