#pragma once

#include <array>
#include <cstddef>

#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Mixer/ThreeBandEQBlock.h"

namespace Quorvane {

// The audio side of a three-band EQ in a mixer channel or output stage: the
// smoothed trim, the crossfade between the dry signal and the filtered one
// and the filter memory of the three sections, per stereo channel.
//
// Switching the EQ on or off crossfades over kCrossfadeFrames frames; once
// off and faded out the stage copies its input and leaves the filter memory
// alone, and switching it on again starts from cleared memory and the trim
// as it stands.
//
// Threads: "Mixer" thread (Start also from the sub-rate pass before the
// mixer is released). Nothing here allocates, locks or makes a system call.
struct MixerEqStageState {
    static constexpr int kCrossfadeFrames = 1152;
    static constexpr std::size_t kMeterCount = 4;

    // Per stereo channel: x[n-1] (the low section's input), y1[n-1], y2[n-1],
    // y2[n-2], y3[n-1], y3[n-2].
    struct Memory {
        float x1 = 0.0f;
        float low1 = 0.0f;
        float high1 = 0.0f;
        float high2 = 0.0f;
        float peak1 = 0.0f;
        float peak2 = 0.0f;
    };

    double gain = 1.0;
    // 0 the dry signal, 1 the filtered one.
    float crossfade = 0.0f;
    std::array<Memory, 2> memory{};
    // Input left, input right, output left, output right.
    std::array<EffectSlotMeter, kMeterCount> meters{};

    // The start of a channel or output stage: fully in when the block's EQ
    // is on (then the trim as it stands and cleared memory), fully out when
    // it is off; the meters cleared.
    void Start(const ThreeBandEQBlock& block);
    // 64 interleaved stereo frames from `input` to `output` (different
    // buffers) as `block` asks, then the meters on both.
    void Process(const ThreeBandEQBlock& block, const float* input, float* output);
};

} // namespace Quorvane
