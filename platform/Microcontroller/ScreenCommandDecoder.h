#pragma once

#include "platform/Microcontroller/McuProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Quorvane::TovikPi {

// One screen command as the display's controller reads it (McuProtocol.h,
// "Screen commands").
struct ScreenCommand {
    McuProtocol::ScreenOpcode opcode = McuProtocol::ScreenOpcode::kClear;
    // The fixed arguments, in message order.
    std::array<int, 13> arguments{};
    std::size_t argumentCount = 0;
    // The glyph codes of the text commands.
    std::string glyphs;

    int operator[](std::size_t index) const { return arguments[index]; }
    // One line: the command's name and arguments, "text 1 57 \"NETWORK\"".
    std::string ToText() const;
};

// Reads the payload of one 0x89 message (opcode, then arguments). Returns
// nothing, with `error` saying why, for an unknown opcode, a wrong number of
// argument bytes, a byte above 0x7F or a value out of its range.
std::optional<ScreenCommand> DecodeScreenCommand(const std::uint8_t* payload, std::size_t size, std::string& error);

} // namespace Quorvane::TovikPi
