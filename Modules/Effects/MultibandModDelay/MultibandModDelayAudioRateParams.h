#pragma once

#include <cstdint>

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Multiband Mod. Delay's parameter block; four-entry arrays hold one
// entry per band, band 1 first. The LFO clocks start as their own clocks,
// the usages at 0 and the output gains at 0; every block's computation
// writes the other fields before the DSP reads them.
class MultibandModDelayAudioRateParams : public EffectAudioRateParams<MultibandModDelayAudioRateParams> {
public:
    static constexpr int kBands = 4;

    // Linear input gain.
    float inputGain = 0.0f;
    // The delay-length smoothing coefficient (1: jump); it smooths the
    // depths too.
    float smoothing = 1.0f;
    // a, b, c of the crossovers 1-2, 2-3 and 3-4: K = tan(pi f / 48000),
    // a = K/(K+1), b = 1/(K+1), c = (K-1)/(K+1).
    float crossover[3][3] = {};
    // 0 "Crossover", 1 "Direct".
    std::uint8_t inputSource[kBands] = {};
    // The band (0..3) whose filtered output feeds back.
    std::uint8_t feedbackSource[kBands] = {0, 1, 2, 3};
    // -1..1.
    float feedback[kBands] = {};
    // In samples.
    float delay[kBands] = {};
    // The usage last reported to each band's meter.
    std::int32_t lastUsage[kBands] = {};
    // LFO depth in samples.
    float depth[kBands] = {};
    // The band LFOs' clocks, and the remainders their tempo-synced
    // increments carry from block to block.
    EffectLfoClockRecord lfoClock[kBands];
    double lfoTempoRemainder[kBands] = {};
    // The damping pair's a (1 passes) and k per band.
    float highDamping[kBands] = {1.0f, 1.0f, 1.0f, 1.0f};
    float lowDamping[kBands] = {-0.99996948f, -0.99996948f, -0.99996948f, -0.99996948f};
    // Output level × the pan law's left and right gains.
    float leftGain[kBands] = {};
    float rightGain[kBands] = {};
};

} // namespace Quorvane
