/*
 * Fills a 128-byte array with 0 to 127 at compile time and hands out a reference to that one
 * constant.
 */
#include "MIDI/MidiTestPayload.h"

namespace Quorvane {

namespace {

constexpr std::array<std::uint8_t, 128> MakePayload()
{
    std::array<std::uint8_t, 128> payload{};
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    return payload;
}

constexpr std::array<std::uint8_t, 128> kPayload = MakePayload();

} // namespace

const std::array<std::uint8_t, 128>& GetMidiTestPayload()
{
    return kPayload;
}

} // namespace Quorvane
