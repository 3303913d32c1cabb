#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block of the Vintage/Custom Wah: the resonator's coefficients at the
// sweep's start and their spans to its end, which source drives the sweep,
// the envelope follower's settings and the mono LFO.
class VintageCustomWahAudioRateParams : public EffectAudioRateParams<VintageCustomWahAudioRateParams> {
public:
    // Linear gain of the wet signal.
    float outputGain = 0.0f;
    float frequencyBase = 0.0f;
    float resonanceBase = 0.0f;
    float frequencySpan = 0.0f;
    float resonanceSpan = 0.0f;
    // One of the three is 1, the others 0.
    float envelopeWeight = 0.0f;
    float manualWeight = 0.0f;
    float lfoWeight = 0.0f;
    // 0..1.
    float envelopeSensitivity = 0.0f;
    // -1..1.
    float shape = 0.0f;
    // One-pole coefficient of the sweep per frame.
    float sweepSmoothing = 0.0f;
    // Envelope multiplier per frame.
    float envelopeDecay = 0.0f;
    // 0..1.
    float manualPosition = 0.0f;
    EffectLfoRecord lfo;
};

} // namespace Quorvane
