#pragma once

#include <cstdint>

#include "SubRate/Components/Filter/FilterSubRateStorage.h"
#include "SubRate/Components/Modulator/EG/EGSubRateParams.h"
#include "SubRate/Components/PanOutput/PanOutputSubRateParams.h"
#include "SubRate/Components/PcmOsc/PcmOscSubRateParams.h"
#include "SubRate/Components/PitchMod/PitchOutputRecord.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpSubRateParams.h"
#include "SubRate/VoiceModels/VoiceSubRateParamsBase.h"

namespace Quorvane {

// The sub-rate block of one voice vector of the product's voice: what the
// patch's per-block stages work on, four lanes each. In order: the voice
// pitch, the oscillator's block (its pitch source linked to the pitch), the
// filter model's per-vector state, the amp envelope's block (seeded from its
// address and the cycle counter), the amplifier's block (its envelope link
// on the envelope's first output, fade-end stamps one block after the fade
// reaches 0) with the quick-release factor, and the pan output's block.
//
// The wave-sequence lanes reach the voice's amplitude through the
// amplifier's two second-gain factors, whose product is the second gain the
// DSP ramps: the step level is the first, the crossfade level the second,
// and the step marker (all ones: a new step started, the second gain jumps)
// is the amplifier's snap mask. Next to the pitch the block keeps the Pitch
// lane's offset term (16.16 semitones per lane), which a step restart adds
// into the lane's start pitch.
//
// Built in place in the storage the vector provides, never destroyed (it
// holds no resources). Sub-rate pass, or the synthesis thread that owns the
// vector during its sub-rate stage; nothing here allocates.
struct alignas(16) Tessal8VoiceSubRateParams final : VoiceSubRateParamsBase {
    static constexpr int kLanes = 4;
    // The share of the fade that a quick release takes away per block: the
    // voice fades out in 18 blocks.
    static constexpr float kQuickReleaseFactor = 1.0f / 18.0f;

    Tessal8VoiceSubRateParams();
    Tessal8VoiceSubRateParams(const Tessal8VoiceSubRateParams&) = delete;
    Tessal8VoiceSubRateParams& operator=(const Tessal8VoiceSubRateParams&) = delete;

    // Builds a block in `storage` (sizeof and alignof this block).
    static Tessal8VoiceSubRateParams* Create(void* storage);

    // Lane `destinationLane` takes every per-lane value of lane `sourceLane`
    // of `source` (a block of this class, or this block): pitch and the
    // Pitch lane's offset term, oscillator, envelope, amplifier and pan;
    // masks come out all ones or zero. The links stay; the filter model moves
    // its own state (DynamicFilter::CopySubRateLane).
    void CopyLane(int destinationLane, int sourceLane, const VoiceSubRateParamsBase& source) override;

    // ----- Wave-sequence values, one per lane. -----
    float* GetStepLevels() { return amp.secondGainFactor1; }
    float* GetCrossfadeLevels() { return amp.secondGainFactor2; }
    std::uint32_t* GetStepMarkers() { return amp.secondGainSnapMask; }
    std::int32_t* GetPitchLaneOffsets() { return pitchLaneOffset; }

    PitchOutputRecord pitch;
    alignas(16) std::int32_t pitchLaneOffset[kLanes] = {};
    PcmOscSubRateParams oscillator;
    FilterSubRateStorage filter{};
    EGSubRateParams ampEnvelope;
    VoiceAmpSubRateParams amp;
    float quickReleaseFactor = kQuickReleaseFactor;
    PanOutputSubRateParams pan;
};

} // namespace Quorvane
