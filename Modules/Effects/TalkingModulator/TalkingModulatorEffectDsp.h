#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/TalkingModulator/TalkingModulatorAudioRateParams.h"

namespace Quorvane {

// The Talking Modulator's audio side: the trimmed mono input through four
// parallel Chamberlin state-variable filters (one lane each) whose
// coefficients blend the bottom, centre and top vowels by the sweep
// position; the sum of their band-pass outputs is the wet signal of both
// channels. Every member is zero at construction.
class TalkingModulatorEffectDsp : public EffectDsp<TalkingModulatorAudioRateParams> {
public:
    // The filters' states stay within +-kStateLimit, so that undamped
    // filters (Resonance 100 %) ring on without growing without bound.
    static constexpr float kStateLimit = 10000.0f;

    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    void Reset(EffectSlotFader& fader) override {}

    std::uint32_t lfoPhase = 0;
    Float4 band;
    Float4 low;
    double manualSmoother = 0.0;
    double trimSmoother = 0.0;
    // The coefficients of the last frame (what the filters ran with).
    Float4 lastFrequencies;
    Float4 lastDampings;
};

} // namespace Quorvane
