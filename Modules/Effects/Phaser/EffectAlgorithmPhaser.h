#pragma once

#include "Modules/Effects/Phaser/EffectPhaser.h"
#include "Modules/Effects/Phaser/PhaserAudioRateParams.h"
#include "Modules/Effects/Phaser/PhaserEffectDsp.h"

namespace Quorvane {

// Type 55, "Modern Phaser": no delay memory, nothing cleared.
class EffectAlgorithmPhaser : public EffectAlgorithm<EffectPhaser, PhaserAudioRateParams, PhaserEffectDsp> {
public:
    EffectAlgorithmPhaser() : EffectAlgorithm({55, "Modern Phaser", "Phaser", 29900, 0, false, false}) {}
};

} // namespace Quorvane
