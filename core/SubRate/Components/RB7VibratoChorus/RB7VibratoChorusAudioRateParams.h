#pragma once

#include <cstdint>

namespace Quorvane {

// The component's part of a block: what the scanner model reads. Every
// block's computation writes all of it.
struct RB7VibratoChorusAudioRateParams {
    // Gain of the input into the scanner model.
    float scanGain = 0.0f;
    // Gain of the unprocessed input added to the scanner output.
    float dryGain = 0.0f;
    // Phase step of the scanner sweep per sample; a cycle is 2^32.
    std::uint32_t rate = 0;
    // 0 .. 4: selects and blends rows of the scanner table.
    float depth = 0.0f;
};

} // namespace Quorvane
