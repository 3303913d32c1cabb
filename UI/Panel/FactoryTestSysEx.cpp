/*
 * Sorts raw messages by header, mode, length and command, checking the size before each byte is
 * read.
 */
#include "UI/Panel/FactoryTestSysEx.h"

#include "MIDI/MidiMessage.h"

namespace Quorvane::FactoryTestSysEx {

namespace {

bool HasGroupHeader(const std::uint8_t* bytes, std::size_t size)
{
    return size >= 3 && bytes[0] == MidiMessage::kSystemExclusive && bytes[1] == MidiMessage::kManufacturerId &&
           bytes[2] == kGroup;
}

} // namespace

std::int64_t MessageModelId(const std::uint8_t* bytes, std::size_t size)
{
    if (bytes == nullptr || size < 6)
        return -1;
    // Seven bits per byte, highest first: 01 02 03 gives 16384 + 256 + 3 = 16643.
    return (static_cast<std::int64_t>(bytes[3]) << 14) | (static_cast<std::int64_t>(bytes[4]) << 7) | bytes[5];
}

Kind Classify(const std::uint8_t* bytes, std::size_t size, int panelMode, std::int64_t modelId)
{
    if (bytes == nullptr || !HasGroupHeader(bytes, size))
        return Kind::kNotOurs;
    // Tested before the echo, so in the inspection mode a station byte wins even if the model
    // identifier also begins with 0x22.
    if (panelMode == kInspectionMode && size >= kCommandMinimumSize && bytes[3] == kStation)
        return Kind::kCommand;
    if (size >= kEchoMinimumSize && MessageModelId(bytes, size) == modelId && bytes[6] == kLoopbackCommand)
        return Kind::kEcho;
    return Kind::kNotOurs;
}

} // namespace Quorvane::FactoryTestSysEx
