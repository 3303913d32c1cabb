#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The 128 payload bytes of the MIDI loopback test message: 0, 1, 2, ..., 127
// in order. The factory test sends them and the MIDI input recognises the
// returning message by comparing its payload with them byte for byte.
const std::array<std::uint8_t, 128>& GetMidiTestPayload();

} // namespace Quorvane
