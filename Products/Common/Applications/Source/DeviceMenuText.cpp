/*
 * Builds menu text from bytes that may be malformed. A helper validates and measures the UTF-8
 * sequence at the front, and the loop copies it whole or replaces one byte, so the result is valid
 * UTF-8 and is not cut inside a character.
 */
#include "Products/Common/Applications/Source/DeviceMenuText.h"

#include <cstdint>

namespace Quorvane::Common {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The length of the valid UTF-8 sequence at the start of `text`; 0 when it
// does not start with one.
std::size_t SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // Read without a check, so `text` must not be empty; the loop in ShownText sees to that.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t value = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 * 64 + 0x29 = 0xE9.
        value = (value << 6) | (byte(i) & 0x3f);
    }
    // Refuses overlong forms (C0 80 gives 0, below 0x80), values past Unicode's end, and
    // surrogates.
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

} // namespace

std::string ShownText(std::string_view text, std::size_t maxCharacters)
{
    std::string shown;
    std::size_t characters = 0;
    while (!text.empty()) {
        // Reached only while text remains: with a limit of 96, a name of exactly 96 characters
        // gets no ellipsis.
        if (characters == maxCharacters) {
            shown += kEllipsis;
            break;
        }
        const std::size_t length = SequenceLength(text);
        if (length == 0) {
            shown += kReplacement;
            // Skipping a single byte lets a valid character right after it still be recognised.
            text.remove_prefix(1);
        } else {
            shown.append(text.substr(0, length));
            text.remove_prefix(length);
        }
        ++characters;
    }
    return shown;
}

std::string DeviceMenuText(std::string_view serviceName, std::string_view host)
{
    std::string text = ShownText(serviceName, kMaxShownCharacters);
    if (!host.starts_with("Zarn"))
        text += " (" + ShownText(host, kMaxShownCharacters) + ")";
    return text;
}

} // namespace Quorvane::Common
