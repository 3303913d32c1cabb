#pragma once

#include <string>

namespace Quorvane::TestSupport {

// Bytes as upper-case hex pairs separated by blanks ("08 01 5A 00"), the
// form wire-format expectations are written in.
inline std::string HexBytes(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace Quorvane::TestSupport
