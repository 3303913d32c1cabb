#pragma once

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Modern Chorus's parameter block. Its LFO part starts on the own clock
// without offsets; every block's computation writes the other fields before
// the DSP reads them (they start at zero only so that a copy never reads
// indeterminate values).
class ChorusAudioRateParams : public EffectAudioRateParams<ChorusAudioRateParams> {
public:
    // Linear input gain.
    float trimGain = 0.0f;
    // Base delays in samples (at least 1).
    float delayLeft = 1.0f;
    float delayRight = 1.0f;
    // Sweep depth in samples.
    float depth = 0.0f;
    // The shelves as y = c0·x + c1·x[n−1] + c2·y[n−1].
    float lowShelf[3] = {1.0f, 0.0f, 0.0f};
    float highShelf[3] = {1.0f, 0.0f, 0.0f};
    EffectLfoRecord lfo;
};

} // namespace Quorvane
