#pragma once

#include <cstdint>

#include "SubRate/Components/EffectOwnLfo/EffectLfoRecord.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// One block's numbers of the "Modern Phaser": the sweep mode, the
// all-pass coefficient's base and range per channel (coefficient = base −
// range × sweep signal), the step LFO's record (mode "LFO"), the envelope's
// trigger and rates (mode "EG"), the limited "Modulation Value" (mode "Mod"),
// and the feedback's gain and damping.
class PhaserAudioRateParams : public EffectAudioRateParams<PhaserAudioRateParams> {
public:
    static constexpr int kModeLfo = 0;
    static constexpr int kModeEnvelope = 1;
    static constexpr int kModeModulation = 2;

    std::int8_t sweepMode = 0;
    // Left, right.
    float sweepBase[2] = {0.0f, 0.0f};
    float sweepRange[2] = {0.0f, 0.0f};
    EffectLfoRecord lfo;
    std::uint8_t trigger = 0;
    // Envelope ramp step per frame, and level factor per frame.
    float attackIncrement = 1.0f;
    float decayCoefficient = 1.0f;
    float sweepValue = 0.0f;
    // -1 .. 1.
    float resonance = 0.0f;
    // 0 .. just below 1.
    float highDamping = 0.0f;
};

} // namespace Quorvane
