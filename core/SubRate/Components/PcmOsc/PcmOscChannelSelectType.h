#pragma once

#include <cstdint>

namespace Quorvane {

// Which channels of a sample an oscillator lane plays. A mono sample is
// always played with kBoth.
enum class PcmOscChannelSelectType : std::int32_t {
    kBoth = 0,   // the sample unchanged (a stereo sample as stereo)
    kFirst = 1,  // only the first (left) channel of a stereo sample
    kSecond = 2, // only the second (right) channel of a stereo sample
};

} // namespace Quorvane
