#pragma once

#include "Modules/Effects/SmallPhase/EffectSmallPhase.h"
#include "Modules/Effects/SmallPhase/SmallPhaseAudioRateParams.h"
#include "Modules/Effects/SmallPhase/SmallPhaseEffectDsp.h"

namespace Quorvane {

// Type 69, "Small Phase": no delay memory, nothing cleared.
class EffectAlgorithmSmallPhase
    : public EffectAlgorithm<EffectSmallPhase, SmallPhaseAudioRateParams, SmallPhaseEffectDsp> {
public:
    EffectAlgorithmSmallPhase() : EffectAlgorithm({69, "Small Phase", "Phaser", 17200, 0, false, false}) {}
};

} // namespace Quorvane
