#pragma once

#include <cstdint>

namespace Quorvane {

// Where a selector routes, as the audio side reads it: 24 bits in the low
// bits of a word. Byte 0 is the kind, byte 1 the index of that kind (input
// or output index, bus number, or the aux track's mixer channel slot), byte
// 2 the bus flag: for kind kBus a side chain that finds it not 0 reads the
// bus's buffer of the previous block.
struct MixerRouteCode {
    static constexpr std::uint8_t kOff = 0;
    static constexpr std::uint8_t kAudioInput = 1;
    static constexpr std::uint8_t kAuxTrack = 2;
    static constexpr std::uint8_t kBus = 3;
    static constexpr std::uint8_t kAudioOutput = 4;
    static constexpr std::uint32_t kMask = 0xFFFFFFu;

    std::uint32_t value = 0;

    static constexpr MixerRouteCode Make(std::uint8_t kind, std::uint8_t index, std::uint8_t flag = 0)
    {
        return MixerRouteCode{static_cast<std::uint32_t>(kind) | (static_cast<std::uint32_t>(index) << 8) |
                              (static_cast<std::uint32_t>(flag) << 16)};
    }

    constexpr std::uint8_t GetKind() const { return static_cast<std::uint8_t>(value & 0xFFu); }
    constexpr std::uint8_t GetIndex() const { return static_cast<std::uint8_t>((value >> 8) & 0xFFu); }
    constexpr std::uint8_t GetBusFlag() const { return static_cast<std::uint8_t>((value >> 16) & 0xFFu); }

    friend constexpr bool operator==(MixerRouteCode a, MixerRouteCode b) { return a.value == b.value; }
    friend constexpr bool operator!=(MixerRouteCode a, MixerRouteCode b) { return a.value != b.value; }
};

} // namespace Quorvane
