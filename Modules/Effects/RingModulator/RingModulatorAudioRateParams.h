#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Ring Modulator: the pre low-pass coefficient, the
// carrier's base frequency, the LFO's reach above it and the mono LFO.
class RingModulatorAudioRateParams : public EffectAudioRateParams<RingModulatorAudioRateParams> {
public:
    // 0 .. 0.999969482.
    float preLpfCoefficient = 0.0f;
    // Hertz.
    float oscillatorFrequency = 0.0f;
    // Hertz at the LFO's top.
    float lfoDepth = 0.0f;
    EffectLfoRecord lfo;
};

} // namespace Quorvane
