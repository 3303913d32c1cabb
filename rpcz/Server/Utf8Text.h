#pragma once

#include <string>
#include <string_view>

namespace Quorvane {

// `text` as valid UTF-8, for every text a response carries: each maximal
// ill-formed subsequence (stray continuation bytes, truncated or overlong
// sequences, surrogates, code points above U+10FFFF) becomes one U+FFFD;
// valid text comes back unchanged. Any thread.
std::string MakeValidUtf8(std::string_view text);

// Whether `text` is valid UTF-8 as it stands.
bool IsValidUtf8(std::string_view text);

} // namespace Quorvane
