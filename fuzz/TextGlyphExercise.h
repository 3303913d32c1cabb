#pragma once

// Reads one byte string as a name that came from outside (a client, a
// stored file): through the UTF-8 decoder, the split into characters that
// the text editor makes, and the glyph mapping that the screen encoder
// sends. Shared by the libFuzzer target and the corpus replay test; nothing
// here may crash or read out of range, whatever the bytes, and the answer is
// -1 when a promise is broken: every piece is one valid character (U+FFFD
// for a broken byte), the pieces join into valid UTF-8, the decoder steps
// once per piece, and the glyphs are 7-bit, one per character up to the
// limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "System/Utf8.h"
#include "platform/Microcontroller/ScreenGlyphs.h"

namespace Quorvane::Fuzzing {

inline std::int64_t ExerciseTextGlyphs(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> pieces = SplitUtf8Characters(text);
    std::string joined;
    for (const std::string& piece : pieces) {
        if (piece.empty() || Utf8SequenceLength(piece, 0) != piece.size())
            return -1;
        joined += piece;
    }
    for (std::size_t i = 0; i < joined.size();) {
        const std::size_t length = Utf8SequenceLength(joined, i);
        if (length == 0)
            return -1;
        i += length;
    }
    std::size_t steps = 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < text.size(); ++steps)
        sum += static_cast<std::int64_t>(DecodeUtf8(text, i));
    if (steps != pieces.size())
        return -1;
    const std::size_t limit = size % 64;
    const std::string glyphs = TovikPi::ScreenGlyphs::MapText(text, limit);
    if (glyphs.size() != std::min(limit, pieces.size()))
        return -1;
    for (const char glyph : glyphs) {
        if (static_cast<unsigned char>(glyph) > 0x7F)
            return -1;
        sum += static_cast<unsigned char>(glyph);
    }
    return sum & 0x7FFFFFFF;
}

} // namespace Quorvane::Fuzzing
