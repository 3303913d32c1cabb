/*
 * Decodes UTF-8 strictly and answers bad input with a replacement character. The three public
 * functions rest on Decode, which returns length 0 for an invalid or cut-off sequence; DecodeUtf8
 * and SplitUtf8Characters then yield U+FFFD and advance one byte, so a scan makes progress on any
 * input.
 */
#include "System/Utf8.h"

namespace Quorvane {

namespace {

// The character of the valid sequence at text[i] and its length; length 0
// where there is none.
std::size_t Decode(std::string_view text, std::size_t i, char32_t& character)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        character = lead;
        return 1;
    }
    std::size_t length = 0;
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
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 gives 0, below 0x80. Surrogates and values above
    // 0x10FFFF are refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    character = value;
    return length;
}

} // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    if (i >= text.size())
        return 0;
    char32_t ignored = 0;
    return Decode(text, i, ignored);
}

char32_t DecodeUtf8(std::string_view text, std::size_t& i)
{
    char32_t character = 0xFFFD;
    const std::size_t length = i < text.size() ? Decode(text, i, character) : 0;
    if (length == 0) {
        // Also reached with i at or past the end, where i still grows by one, so a loop needs its
        // own end test.
        ++i;
        return 0xFFFD;
    }
    i += length;
    return character;
}

std::vector<std::string> SplitUtf8Characters(std::string_view text)
{
    std::vector<std::string> characters;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, i);
        // Each bad byte gets its own replacement: a text ending in a cut-off E2 82 gives two.
        if (length == 0) {
            characters.emplace_back("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        characters.emplace_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

} // namespace Quorvane
