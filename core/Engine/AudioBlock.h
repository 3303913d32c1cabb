#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// The engine's block format: 64 frames of interleaved stereo floats at
// 48 kHz (left, right, left, right ...).
struct AudioBlock {
    static constexpr int kSampleRate = 48000;
    static constexpr int kFrames = 64;
    static constexpr int kChannels = 2;
    static constexpr int kSamples = kFrames * kChannels;
    // One block lasts 64 / 48000 s = 4000000 / 3 ns.
    static constexpr std::int64_t kNanosecondsNumerator = 4000000;
    static constexpr std::int64_t kNanosecondsDenominator = 3;
    static constexpr double kSeconds = static_cast<double>(kFrames) / kSampleRate;
};

} // namespace Quorvane
