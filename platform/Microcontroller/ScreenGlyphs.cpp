#include "platform/Microcontroller/ScreenGlyphs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Quorvane::TovikPi::ScreenGlyphs {

namespace {

constexpr std::uint8_t kMissingGlyph = '?';

// Characters beyond ASCII that the fonts draw, by code point, ascending:
// (character, glyph code). None yet: every such character shows as '?'.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 0> kGlyphTable{};

// Decodes one UTF-8 sequence at `text[i]`; advances `i`. Invalid sequences
// (stray continuation bytes, overlong forms, surrogates, cut-off ends) give
// U+FFFD and consume one byte.
char32_t DecodeOne(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(length);
    return value;
}

} // namespace

std::uint8_t MapCharacter(char32_t character)
{
    if (character < 0x80)
        return static_cast<std::uint8_t>(character);
    const auto found = std::lower_bound(kGlyphTable.begin(), kGlyphTable.end(), character,
                                        [](const auto& entry, char32_t wanted) { return entry.first < wanted; });
    if (found != kGlyphTable.end() && found->first == character)
        return found->second;
    return kMissingGlyph;
}

std::string MapText(std::string_view utf8, std::size_t limit)
{
    std::string glyphs;
    glyphs.reserve(std::min(utf8.size(), limit));
    std::size_t i = 0;
    while (i < utf8.size() && glyphs.size() < limit)
        glyphs.push_back(static_cast<char>(MapCharacter(DecodeOne(utf8, i))));
    return glyphs;
}

} // namespace Quorvane::TovikPi::ScreenGlyphs
