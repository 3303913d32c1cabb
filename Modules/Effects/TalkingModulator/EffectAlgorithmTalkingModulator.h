#pragma once

#include "Modules/Effects/TalkingModulator/EffectTalkingModulator.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorAudioRateParams.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorEffectDsp.h"

namespace Quorvane {

// "Talking Modulator", type 75, no category: fixed cost 29500, no delay
// memory, nothing cleared.
class EffectAlgorithmTalkingModulator
    : public EffectAlgorithm<EffectTalkingModulator, TalkingModulatorAudioRateParams, TalkingModulatorEffectDsp> {
public:
    EffectAlgorithmTalkingModulator() : EffectAlgorithm({75, "Talking Modulator", nullptr, 29500, 0, false, false}) {}
};

} // namespace Quorvane
