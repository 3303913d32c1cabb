#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quorvane::TovikPi::ScreenGlyphs {

// Glyph codes of characters beyond ASCII (McuProtocol.h, "Screen commands"):
// every font of the display draws them.
constexpr std::uint8_t kMultiplicationSign = 0x01;  // U+00D7
constexpr std::uint8_t kDegreeSign = 0x02;          // U+00B0
// The glyph of every character the display has no glyph for: control
// characters, DEL and any other character beyond ASCII.
constexpr std::uint8_t kPlaceholder = 0x7F;

// The glyph code the screen draws a character with: the printable ASCII
// characters 0x20..0x7E stand for themselves; U+00D7 and U+00B0 have glyph
// codes of their own, U+00A0 (no-break space) is drawn as a space, and every
// other character as the placeholder. The result is always below 0x80.
std::uint8_t MapCharacter(char32_t character);

// The glyph codes of UTF-8 text, one per character, at most `limit`. A byte
// that is not part of a valid UTF-8 sequence counts as one character without
// a glyph (the placeholder).
std::string MapText(std::string_view utf8, std::size_t limit);

} // namespace Quorvane::TovikPi::ScreenGlyphs
