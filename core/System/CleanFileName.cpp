/*
 * Filters the text byte by byte, then shortens it, then trims its end; the trim comes last because
 * the cut can leave a blank at the end.
 */
#include "System/CleanFileName.h"

namespace Quorvane {

namespace {

constexpr std::size_t kMaxLength = 128;
constexpr std::string_view kRemoved = "\"#@,;:<>*^|?\\/.\r\n";
constexpr std::string_view kRemovedWhenStrict = " \t";

bool IsTrailingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string CleanFileName(std::string_view text, bool strict)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (kRemoved.find(c) != std::string_view::npos)
            continue;
        if (strict && kRemovedWhenStrict.find(c) != std::string_view::npos)
            continue;
        result.push_back(c);
    }
    if (result.size() > kMaxLength) {
        // If a three-byte character fills bytes 127 to 129, byte 128 is a continuation byte, so
        // the cut moves back to 127 and drops the whole character.
        std::size_t cut = kMaxLength;
        // Back off to the start of a UTF-8 sequence cut in two.
        while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80)
            --cut;
        result.resize(cut);
    }
    while (!result.empty() && IsTrailingSpace(result.back()))
        result.pop_back();
    return result;
}

} // namespace Quorvane
