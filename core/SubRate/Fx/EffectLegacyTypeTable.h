#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// Stored effects written before type UUIDs existed carry their settings in a
// message field whose field number names the effect type. The table maps
// field numbers to type numbers, in the order in which it is searched.
struct EffectLegacyTypeEntry {
    std::uint32_t fieldNumber;
    std::uint32_t typeNumber;
};

inline constexpr int kEffectLegacyTypeCount = 87;
extern const std::array<EffectLegacyTypeEntry, kEffectLegacyTypeCount> kEffectLegacyTypeTable;

// The type number of the first entry whose field number is `fieldNumber`; 0
// ("Off") when none is.
std::uint32_t FindLegacyEffectTypeNumber(std::uint32_t fieldNumber);

} // namespace Quorvane
