#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/RingModulator/RingModulatorAudioRateParams.h"

namespace Quorvane {

// The Ring Modulator's audio side: both channels low-passed and multiplied
// by one parabolic-sine carrier whose frequency the mono LFO raises; at a
// carrier frequency of zero the output glides over to the low-passed input.
// Every member is zero after construction in the cleared DSP area.
class RingModulatorEffectDsp : public EffectDsp<RingModulatorAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Jumps the smoothed LFO depth to the block's; the rest runs on.
    void Reset(EffectSlotFader& fader) override;

    // Left and right pre low-pass memories in lanes 0 and 1.
    Float4 lowPass;
    std::int32_t carrierPhase = 0;
    std::uint32_t lfoPhase = 0;
    double smoothedLfoDepth = 0.0;
    double zeroFrequencyFade = 0.0;
};

} // namespace Quorvane
