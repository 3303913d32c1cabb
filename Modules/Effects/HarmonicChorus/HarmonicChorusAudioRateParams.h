#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Harmonic Chorus's parameter block. Constructing it sets only the LFO
// part (own clock, no offsets); every block's computation writes the other
// fields before the DSP reads them.
class HarmonicChorusAudioRateParams : public EffectAudioRateParams<HarmonicChorusAudioRateParams> {
public:
    HarmonicChorusAudioRateParams() {}

    // Delay of the sweep's low point in samples (at least 1).
    float preDelay;
    // -1 .. 1.
    float feedback;
    // 0 .. kMaximumDamping: held below 1 so that the chorus path always
    // decays.
    float damping;
    // Linear gains of the two bands.
    float lowGain;
    float highGain;
    // The high gain, negated for a negative feedback.
    float chorusGain;
    // Sweep depth in samples.
    float depth;
    // c of the first-order crossover.
    float splitCoefficient;
    EffectLfoRecord lfo;

    // The largest damping: at 1 the chorus path would hold its last value
    // for ever (a lasting offset after the input stops); just below, it
    // decays with a time constant of about 1000 samples.
    static constexpr float kMaximumDamping = 0.999f;
};

} // namespace Quorvane
