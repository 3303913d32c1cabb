#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The 16 bytes of a UUID of the maker's own content, in network byte order:
// the vendor code "Zarn" (5a 61 72 6e), four zero bytes, the kind shifted
// left by 8 as a 32-bit little-endian value, and the number as a 32-bit
// little-endian value. Kind 7 (voice models) gives bytes 8..11 = 00 07 00 00.
std::array<std::uint8_t, 16> MakeMakerUuid(std::uint32_t kind, std::uint32_t number);

// The effect-type form: kind 8, so bytes 8..11 are 00 08 00 00 (0x800).
std::array<std::uint8_t, 16> MakeMakerUuid(std::uint32_t number);

} // namespace Quorvane
