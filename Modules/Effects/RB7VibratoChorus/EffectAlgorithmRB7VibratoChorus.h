#pragma once

#include "Modules/Effects/RB7VibratoChorus/EffectRB7VibratoChorus.h"
#include "Modules/Effects/RB7VibratoChorus/RB7VibratoChorusEffectAudioRateParams.h"
#include "Modules/Effects/RB7VibratoChorus/RB7VibratoChorusEffectDsp.h"

namespace Quorvane {

// Type 15, "RB-7 Vibrato/Chorus", without category: no delay memory (the
// scanner's short line lives in the DSP object), neither the DSP area nor
// memory cleared by the slot.
class EffectAlgorithmRB7VibratoChorus
    : public EffectAlgorithm<EffectRB7VibratoChorus, RB7VibratoChorusEffectAudioRateParams, RB7VibratoChorusEffectDsp> {
public:
    EffectAlgorithmRB7VibratoChorus() : EffectAlgorithm({15, "RB-7 Vibrato/Chorus", nullptr, 21600, 0, false, false}) {}
};

} // namespace Quorvane
