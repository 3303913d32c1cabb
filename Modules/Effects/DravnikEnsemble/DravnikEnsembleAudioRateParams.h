#pragma once

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// What the Dravnik Ensemble's effect object hands its DSP each block.
class DravnikEnsembleAudioRateParams : public EffectAudioRateParams<DravnikEnsembleAudioRateParams> {
public:
    // The sweep depth in samples; written by every block's computation.
    float depth;
};

} // namespace Quorvane
