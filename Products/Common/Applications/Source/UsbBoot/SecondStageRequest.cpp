/*
 * Decodes the bytes of one second-stage request into a command number and a file name, without
 * checking that the command is a known one.
 */
#include "Products/Common/Applications/Source/UsbBoot/SecondStageRequest.h"

#include <algorithm>
#include <cstring>

namespace Quorvane::Common {

bool SecondStageRequest::Parse(const std::uint8_t* bytes, std::size_t size, SecondStageRequest& request)
{
    // On failure the request is left untouched.
    if (bytes == nullptr || size < kCommandSize)
        return false;
    // Each byte is widened to unsigned before its shift, so a high bit in the last byte does not
    // overflow a signed int.
    request.command = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                                static_cast<std::uint32_t>(bytes[1]) << 8 |
                                                static_cast<std::uint32_t>(bytes[2]) << 16 |
                                                static_cast<std::uint32_t>(bytes[3]) << 24);
    const std::uint8_t* name = bytes + kCommandSize;
    // Receiving 300 bytes gives min(300, 260) - 4 = 256 bytes of name field; receiving just 4
    // gives 0 and an empty name.
    const std::size_t field = std::min(size, kSize) - kCommandSize;
    const void* zero = std::memchr(name, 0, field);
    const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - name)
                                               : field;
    request.name.assign(reinterpret_cast<const char*>(name), length);
    return true;
}

} // namespace Quorvane::Common
