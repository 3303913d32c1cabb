#pragma once

#include <cstdint>

namespace Quorvane {

// IEEE 754 half-precision values as the wave-table levels store them.
namespace HalfFloat {

// The largest finite half value, 65504.
inline constexpr float kMaximum = 65504.0f;

// `value` rounded to the nearest half value, ties to even. Values beyond
// +-65504 (infinities included) give +-65504 (0x7BFF, 0xFBFF); a NaN gives
// the quiet NaN of its sign. Any thread; no allocation.
std::uint16_t FromFloat(float value);

// FromFloat of `count` values, `values` into `halves`; the loop the
// generator stores its levels with (free of branches, so the compiler can
// vectorise it). Any thread; no allocation.
void FromFloats(const float* values, std::uint16_t* halves, int count);

// The exact float value of a half.
float ToFloat(std::uint16_t half);

} // namespace HalfFloat

} // namespace Quorvane
