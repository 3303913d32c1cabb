/*
 * Checks and repairs UTF-8 by walking a text one sequence at a time. Both public functions rely on
 * SequenceLength, which either measures a well-formed sequence or tells how many bytes to replace,
 * so they agree on what is valid. The check stops at the first fault, while the repair goes on to
 * the end and builds a new string.
 */
#include "rpcz/Server/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quorvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 with `invalidLength` set
// to the length of the maximal ill-formed prefix to replace.
std::size_t SequenceLength(std::string_view text, std::size_t pos, std::size_t& invalidLength)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    invalidLength = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Only the second byte's range depends on the lead. E0 80 80 fails at its second byte, since
    // low is then A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size())
            return 0;
        const unsigned char c = byte(pos + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (c < min || c > max)
            return 0;
        // Counts the bytes accepted so far, so that a failure on the next one replaces just these.
        // In E2 82 41 the 82 raises it to 2 and 41 fails, to be read next as a letter of its own.
        invalidLength = i + 1;
    }
    return length;
}

} // namespace

std::string MakeValidUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t invalidLength = 0;
        const std::size_t length = SequenceLength(text, pos, invalidLength);
        if (length > 0) {
            result.append(text.substr(pos, length));
            pos += length;
        } else {
            result.append(kReplacement);
            // At least 1 on every failure, so the loop moves on.
            pos += invalidLength;
        }
    }
    return result;
}

bool IsValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, the common case, eight bytes at a time.
        std::uint64_t eight = 0;
        // Adding on the left avoids subtracting from the size, which would wrap for texts under
        // eight bytes.
        while (pos + sizeof(eight) <= text.size()) {
            std::memcpy(&eight, text.data() + pos, sizeof(eight));
            if ((eight & 0x8080808080808080ULL) != 0)
                break;
            pos += sizeof(eight);
        }
        while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80)
            ++pos;
        if (pos == text.size())
            break;
        std::size_t invalidLength = 0;
        const std::size_t length = SequenceLength(text, pos, invalidLength);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

} // namespace Quorvane
