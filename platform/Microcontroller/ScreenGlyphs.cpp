/*
 * Turns text into the glyph codes that the display's fonts draw. MapText decodes the UTF-8 one
 * character at a time and passes each to MapCharacter, which keeps printable ASCII, looks up the
 * rest in a small table and falls back to the placeholder.
 */
#include "platform/Microcontroller/ScreenGlyphs.h"

#include <algorithm>
#include <array>
#include <utility>

#include "System/Utf8.h"

namespace Quorvane::TovikPi::ScreenGlyphs {

namespace {

// Characters beyond ASCII that the fonts draw, by code point, ascending:
// (character, glyph code).
constexpr std::array<std::pair<char32_t, std::uint8_t>, 3> kGlyphTable{{
    {0x00A0, ' '},                  // no-break space
    {0x00B0, kDegreeSign},          // degree sign
    {0x00D7, kMultiplicationSign},  // multiplication sign
}};

} // namespace

std::uint8_t MapCharacter(char32_t character)
{
    if (character >= 0x20 && character < 0x7F)
        return static_cast<std::uint8_t>(character);
    // The binary search relies on the table's ascending order. It yields the first entry not below
    // the character, so equality must still be tested: 0x00C0 lands on the entry for 0x00D7.
    const auto found = std::lower_bound(kGlyphTable.begin(), kGlyphTable.end(), character,
                                        [](const auto& entry, char32_t wanted) { return entry.first < wanted; });
    if (found != kGlyphTable.end() && found->first == character)
        return found->second;
    return kPlaceholder;
}

std::string MapText(std::string_view utf8, std::size_t limit)
{
    std::string glyphs;
    // A character takes at least one byte, so the byte count bounds the glyphs, and a huge limit
    // reserves no more than that.
    glyphs.reserve(std::min(utf8.size(), limit));
    std::size_t i = 0;
    // Only DecodeUtf8 moves i, so the loop's progress depends on it.
    while (i < utf8.size() && glyphs.size() < limit)
        glyphs.push_back(static_cast<char>(MapCharacter(DecodeUtf8(utf8, i))));
    return glyphs;
}

} // namespace Quorvane::TovikPi::ScreenGlyphs
