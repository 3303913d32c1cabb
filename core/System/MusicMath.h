#pragma once

#include <cmath>
#include <cstdint>

namespace Quorvane {

// Frequency ratio of a pitch: `pitch` in signed 16.16 semitones, the result
// 2^(pitch / 12) as unsigned 8.24. The pitch is clamped to -128 .. +69
// semitones. Table-driven (one entry per semitone and a 257-entry fine table
// interpolated by the pitch's low 8 bits): no allocation, lock or system
// call, so the audio path may use it. Whole octaves are exact.
std::uint32_t PitchToRatio(std::int32_t pitch);

// `value` rounded to the nearest integer in the current rounding mode (ties
// to even by default).
inline int RoundToNearestInt(float value)
{
    return static_cast<int>(std::lrintf(value));
}

} // namespace Quorvane
