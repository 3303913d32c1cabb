#pragma once

#include <cstdint>

#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/PanOutput/PanOutputAudioRateParams.h"
#include "SubRate/Components/PcmOsc/PcmOscAudioRateParams.h"
#include "SubRate/Components/VoiceAmp/VoiceAmpAudioRateParams.h"
#include "SubRate/VoiceModels/VoiceAudioRateParamsBase.h"

namespace Quorvane {

// The audio-rate block of one voice vector of the product's voice: the
// targets that one block of the voice DSP works with, written on the
// sub-rate side and read by the vector's synthesis thread in the same block
// period. In order: the oscillator's block (with its per-lane stereo flags),
// the filter record (the filter type and its model's block, built in the
// record's own storage), the amplifier's targets, the pan output's gain
// targets and voice output bus slot (kNoOutputBus until the patch sets the
// vector up), and the start mask: lanes whose oscillator and filter restart
// at the top of the next block (all ones per lane; the wave-sequence lanes'
// audio-side step marker). The DSP clears the start mask after every block.
//
// Built in place in the storage the vector provides, never destroyed.
// Nothing here allocates.
struct alignas(16) Tessal8VoiceAudioRateParams final : VoiceAudioRateParamsBase {
    static constexpr int kLanes = 4;
    static constexpr std::uint8_t kNoOutputBus = 255;

    Tessal8VoiceAudioRateParams() { pan.outputBus = kNoOutputBus; }
    Tessal8VoiceAudioRateParams(const Tessal8VoiceAudioRateParams&) = delete;
    Tessal8VoiceAudioRateParams& operator=(const Tessal8VoiceAudioRateParams&) = delete;

    // Builds a block in `storage` (sizeof and alignof this block).
    static Tessal8VoiceAudioRateParams* Create(void* storage);

    // Builds a copy of this block in `storage`: the model index, the
    // oscillator's block byte for byte, the filter record with a clone of its
    // model's block, the amplifier's and pan's values and the start mask.
    Tessal8VoiceAudioRateParams* CloneInto(void* storage) const override;

    // Lane `destinationLane` takes lane `sourceLane` of `source` (a block of
    // this class, or this block): the
    // oscillator's values, the filter block's lane (when both records hold
    // blocks of the same type), the amplifier's and the pan's values and the
    // start flag. Returns all ones when the copied start flag is set, else 0.
    std::uint32_t CopyLane(int destinationLane, int sourceLane, const VoiceAudioRateParamsBase& source) override;

    // Bit i set where lane i plays a stereo sample as stereo.
    std::uint32_t GetStereoLanes() const
    {
        std::uint32_t bits = 0;
        for (int lane = 0; lane < kLanes; ++lane)
            bits |= static_cast<std::uint32_t>(oscillator.stereo[lane] != 0) << lane;
        return bits;
    }
    // Bit i set where lane i restarts at the top of the next block.
    std::uint32_t GetStartLanes() const
    {
        std::uint32_t bits = 0;
        for (int lane = 0; lane < kLanes; ++lane)
            bits |= static_cast<std::uint32_t>(startMask[lane] != 0) << lane;
        return bits;
    }
    // The wave-sequence lanes' audio-side step marker: the start mask.
    std::uint32_t* GetStepMarkers() { return startMask; }

    PcmOscAudioRateParams oscillator;
    FilterAudioRateRecord filter;
    VoiceAmpAudioRateParams amp;
    PanOutputAudioRateParams pan;
    alignas(16) std::uint32_t startMask[kLanes] = {};
};

} // namespace Quorvane
