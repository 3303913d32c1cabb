#pragma once

#include <cstdint>

#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

// The Vintage Flanger's parameter block. The block computation writes every
// field each block and carries the reset count from block to block in the
// same block.
class VintageFlangerAudioRateParams : public EffectAudioRateParams<VintageFlangerAudioRateParams> {
public:
    // LFO phase step per sample; 2^32 is one cycle.
    std::int32_t rate = 0;
    // 1 − Depth (normalised).
    float depthComplement = 0.0f;
    // 1 − (1 − Resonance)² (normalised Resonance).
    float resonanceGain = 0.0f;
    // (1 − Manual)² (normalised Manual).
    float manualPosition = 0.0f;
    // Trigger events since the effect's first computation.
    std::uint32_t resetCount = 0;
    // The phase the LFO restarts from; 2^32 is one cycle.
    std::uint32_t resetPhase = 0;
};

} // namespace Quorvane
