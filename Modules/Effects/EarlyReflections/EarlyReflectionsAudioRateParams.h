#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Early Reflections' parameter block. Every block's computation writes
// all fields before the DSP reads them; they start as pass-through shelves
// and minimal delays only so that a copy never reads indeterminate values.
class EarlyReflectionsAudioRateParams : public EffectAudioRateParams<EarlyReflectionsAudioRateParams> {
public:
    static constexpr int kTapCount = 32;
    static constexpr int kAllpassCount = 4;

    // The shelves as y = b0·x + b1·x[n−1] + a1·y[n−1].
    float lowBand[3] = {1.0f, 0.0f, 0.0f};
    float highBand[3] = {1.0f, 0.0f, 0.0f};
    // All-pass delays in samples (fractional).
    float allpassDelays[kAllpassCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Tap delays in samples (fractional); unused taps sit at the first one's
    // place with gain 0.
    float tapPositions[kTapCount] = {};
    // Linear input gain.
    float trimGain = 0.0f;
    // 0..3: "Type" with 16 taps; 4..7: "Type" + 4 with 32 taps.
    std::int8_t typeCode = 0;
};

} // namespace Quorvane
