#pragma once

#include <cstddef>

namespace Quorvane {

// The main output's audio-rate block: one cache line. Float 0 is the volume
// gain the main output computes each block, float 1 the master-volume gain
// the MIDI master-volume message sets; the gain stage aims at their product.
// Both are 1 at creation.
struct alignas(64) MainOutputAudioRateParams {
    static constexpr std::size_t kFloatCount = 16;
    static constexpr std::size_t kVolumeGain = 0;
    static constexpr std::size_t kMasterVolumeGain = 1;

    float values[kFloatCount] = {1.0f, 1.0f};

    float GetTargetGain() const { return values[kVolumeGain] * values[kMasterVolumeGain]; }
};

static_assert(sizeof(MainOutputAudioRateParams) == 64, "the block is one 64-byte line");

} // namespace Quorvane
