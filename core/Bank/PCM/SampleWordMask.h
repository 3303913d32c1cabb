#pragma once

#include <cstdint>

namespace Quorvane {

// Every 16-bit sample word of a factory bank's plain (not encoded) PCM data
// is stored XORed with this mask; the oscillator XORs it again before use.
// User banks and encoded data use no mask (0). The writer of test banks, the
// streaming side and the oscillator share this one constant.
constexpr std::uint16_t kFactorySampleWordMask = 0xA55A;

} // namespace Quorvane
