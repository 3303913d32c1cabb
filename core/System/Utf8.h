#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

// The length in bytes of the valid UTF-8 sequence at `text[i]` (1 .. 4), or
// 0 where none starts there: a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF or a sequence cut off by the end.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// The character at `text[i]`, advancing `i` past it; where no valid sequence
// starts there, U+FFFD, advancing one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& i);

// The characters of UTF-8 text, one string each; every byte that is not
// part of a valid sequence becomes U+FFFD.
std::vector<std::string> SplitUtf8Characters(std::string_view text);

} // namespace Quorvane
