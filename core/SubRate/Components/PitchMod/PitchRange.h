#pragma once

#include <algorithm>
#include <cstdint>

namespace Quorvane {

// Pitches leaving the pitch components lie in -128 .. +69 semitones (16.16
// fixed point); the upper limit may be lowered or raised by the owner.
namespace PitchRange {

constexpr std::int32_t kMinimum = -0x800000;
constexpr std::int32_t kDefaultMaximum = 0x450000;
constexpr std::int32_t kSemitone = 0x10000;

inline std::int32_t Clamp(std::int64_t pitch, std::int32_t maximum)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pitch, kMinimum, maximum));
}

} // namespace PitchRange

} // namespace Quorvane
