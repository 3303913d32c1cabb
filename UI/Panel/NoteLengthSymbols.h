#pragma once

#include <array>

namespace Quorvane::CommonPanel {

// The note-symbol font of the screen (font 5) and the codes it draws as
// note lengths (McuProtocol.h): the texts of the note-length fields by
// value (0 "off", then 1/32 triplet ... double breve) and of the
// tempo-resolution fields by value (1/32 triplet ... 1/4).
constexpr int kNoteSymbolFont = 5;

constexpr std::array<const char*, 25> kNoteLengthSymbols = {
    "off", "T", "Y", "S", "R", "U", "Q", "P", "O", "N", "M", "L", "K",
    "I",   "H", "G", "F", "E", "D", "W", "C", "B", "X", "V", "A",
};

constexpr std::array<const char*, 8> kTempoResolutionSymbols = {"T", "S", "R", "Q", "P", "N", "M", "K"};

} // namespace Quorvane::CommonPanel
