#pragma once

#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Modules/Effects/VintageCustomWah/VintageCustomWahAudioRateParams.h"

namespace Quorvane {

// The Vintage/Custom Wah's audio side: both channels (lanes 0 and 1) through
// a high-pass, a two-stage low-pass and the two-pole resonator whose
// frequency and resonance follow the sweep, then the soft output law.
// Every member is zero at construction.
class VintageCustomWahEffectDsp : public EffectDsp<VintageCustomWahAudioRateParams> {
public:
    void Process(EffectSlotFader& fader, const float* input, float* output) override;
    // Sets the output-gain smoother to the block's output gain.
    void Reset(EffectSlotFader& fader) override;

    // g (2 - |g|) up to |g| = 1, ±1 beyond: the soft limit of the wet
    // signal, which never exceeds full scale however strong the resonance.
    static Float4 SoftLimit(Float4 y);

    double outputGainSmoother = 0.0;
    double sweepSmoother = 0.0;
    float envelope = 0.0f;
    std::uint32_t lfoPhase = 0;
    Float4 previousInput;
    Float4 highPass;
    Float4 lowPass1;
    Float4 lowPass2;
    Float4 s1;
    Float4 s2;
};

} // namespace Quorvane
