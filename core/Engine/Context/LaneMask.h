#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Context/Float4.h"

namespace Quorvane {

// Lane masks: a four-lane vector whose lanes are all ones
// (selected) or all zeros. These helpers convert from and to the four lane
// bits (bit i: lane i). No allocation; audio side.
inline Float4 LaneMaskFromBits(std::uint32_t bits)
{
    const std::uint32_t words[4] = {
        (bits & 1u) ? 0xFFFFFFFFu : 0u,
        (bits & 2u) ? 0xFFFFFFFFu : 0u,
        (bits & 4u) ? 0xFFFFFFFFu : 0u,
        (bits & 8u) ? 0xFFFFFFFFu : 0u,
    };
    float lanes[4];
    std::memcpy(lanes, words, sizeof lanes);
    return Float4::Load(lanes);
}

// Bit i set where lane i of `mask` has any bit set.
inline std::uint32_t LaneMaskBits(Float4 mask)
{
    float lanes[4];
    mask.Store(lanes);
    std::uint32_t words[4];
    std::memcpy(words, lanes, sizeof words);
    std::uint32_t bits = 0;
    for (int lane = 0; lane < 4; ++lane)
        bits |= static_cast<std::uint32_t>(words[lane] != 0u) << lane;
    return bits;
}

inline Float4 LaneMaskOfLane(int lane) { return LaneMaskFromBits(1u << (lane & 3)); }

} // namespace Quorvane
