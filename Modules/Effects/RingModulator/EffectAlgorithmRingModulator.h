#pragma once

#include "Modules/Effects/RingModulator/EffectRingModulator.h"
#include "Modules/Effects/RingModulator/RingModulatorAudioRateParams.h"
#include "Modules/Effects/RingModulator/RingModulatorEffectDsp.h"

namespace Quorvane {

// "Ring Modulator", type 65: no category, fixed cost 19100, no delay
// memory; the DSP area is cleared before the DSP is built.
class EffectAlgorithmRingModulator
    : public EffectAlgorithm<EffectRingModulator, RingModulatorAudioRateParams, RingModulatorEffectDsp> {
public:
    EffectAlgorithmRingModulator() : EffectAlgorithm({65, "Ring Modulator", nullptr, 19100, 0, true, true}) {}
};

} // namespace Quorvane
