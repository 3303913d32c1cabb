#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Talking Modulator: the input trim, the four formant
// filters' coefficients of the bottom, centre and top vowels (one lane per
// filter), the sweep's source and the LFO.
class TalkingModulatorAudioRateParams : public EffectAudioRateParams<TalkingModulatorAudioRateParams> {
public:
    enum SweepMode : std::int32_t { kManual = 0, kLfo = 1 };

    // Linear.
    float inputTrimGain = 0.0f;
    Float4 bottomFrequencies;
    Float4 bottomDampings;
    Float4 centerFrequencies;
    Float4 centerDampings;
    Float4 topFrequencies;
    Float4 topDampings;
    std::int32_t sweepMode = kManual;
    // 0..1.
    float manualVoiceControl = 0.0f;
    EffectLfoRecord lfo;
};

} // namespace Quorvane
