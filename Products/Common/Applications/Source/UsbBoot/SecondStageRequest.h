#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvane::Common {

// A file request of the module's second stage: a little-endian 32-bit
// command, then a 256-byte file name field ending with a zero byte.
struct SecondStageRequest {
    enum Command : std::int32_t {
        kGetFileSize = 0,
        kReadFile = 1,
        kDone = 2,
    };

    static constexpr std::size_t kCommandSize = 4;
    static constexpr std::size_t kNameFieldSize = 256;
    static constexpr std::size_t kSize = kCommandSize + kNameFieldSize;

    std::int32_t command = 0;
    // The name up to its zero byte, or up to the end of the bytes received
    // and of the field, whichever comes first.
    std::string name;

    // Reads a request from the `size` bytes received (at most kSize of them
    // are looked at). False when fewer bytes than the command's came.
    static bool Parse(const std::uint8_t* bytes, std::size_t size, SecondStageRequest& request);
};

} // namespace Quorvane::Common
