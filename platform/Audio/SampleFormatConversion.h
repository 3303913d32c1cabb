#pragma once

#include <cstddef>
#include <cstdint>

namespace Quorvane::TovikPi {

// Float samples (full scale -1.0 .. 1.0) to the integer formats of sound
// devices and files. Values beyond full scale are clipped, NaN becomes 0,
// and the scale is symmetric (1.0 -> max, -1.0 -> -max). Integer words are
// in host byte order; the packed 24-bit form is little-endian. None of these
// allocate; `out` holds `count` samples.
void ConvertFloatToS16(const float* in, std::int16_t* out, std::size_t count);
void ConvertFloatToS32(const float* in, std::int32_t* out, std::size_t count);
// 24-bit samples in the low three bytes of a 32-bit word (sign-extended).
void ConvertFloatToS24In32(const float* in, std::int32_t* out, std::size_t count);
// 24-bit samples packed in three bytes each; `out` holds 3 * count bytes.
void ConvertFloatToS24Packed(const float* in, std::uint8_t* out, std::size_t count);

} // namespace Quorvane::TovikPi
