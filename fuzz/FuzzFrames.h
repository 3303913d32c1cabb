#pragma once

// Splits a fuzz input into pieces (frames, files): each piece is a length
// byte (255: two more length bytes follow, little endian) and then that
// many bytes, the last one cut short by the end of the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Fuzzing {

inline std::vector<std::string> SplitPieces(const std::uint8_t* data, std::size_t size, std::size_t maxPieces)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < size && pieces.size() < maxPieces) {
        std::size_t length = data[at++];
        if (length == 255) {
            if (size - at < 2)
                break;
            length = data[at] | (std::size_t{data[at + 1]} << 8);
            at += 2;
        }
        length = length < size - at ? length : size - at;
        pieces.emplace_back(reinterpret_cast<const char*>(data) + at, length);
        at += length;
    }
    return pieces;
}

// The inverse, for seed writers.
inline void AppendPiece(std::string& out, const std::string& piece)
{
    if (piece.size() < 255) {
        out.push_back(static_cast<char>(piece.size()));
    } else {
        out.push_back(static_cast<char>(255));
        out.push_back(static_cast<char>(piece.size() & 0xFF));
        out.push_back(static_cast<char>((piece.size() >> 8) & 0xFF));
    }
    out += piece.substr(0, 0xFFFF);
}

} // namespace Quorvane::Fuzzing
