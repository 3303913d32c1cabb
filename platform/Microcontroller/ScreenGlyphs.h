#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quorvane::TovikPi::ScreenGlyphs {

// The glyph code the screen draws a character with: codes below 0x80 are
// ASCII and stand for themselves; other characters are looked up in the
// glyph table of the screen's fonts, and one without a glyph is drawn as '?'.
std::uint8_t MapCharacter(char32_t character);

// The glyph codes of UTF-8 text, one per character, at most `limit`. A byte
// that is not part of a valid UTF-8 sequence counts as one character without
// a glyph.
std::string MapText(std::string_view utf8, std::size_t limit);

} // namespace Quorvane::TovikPi::ScreenGlyphs
