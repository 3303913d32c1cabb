/*
 * Checks how a request is read from raw bytes: a four-byte command, low byte first, followed by a
 * name field of up to 256 bytes. A helper lays out each request with extra filler behind it, so
 * that a parser reading past the received size gives a wrong name instead of passing by luck.
 */
#include "Products/Common/Applications/Source/UsbBoot/SecondStageRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane::Common {
namespace {

// Command 1 becomes the bytes 01 00 00 00. The name may run on past `size`: with size 8,
// "start.elf" leaves "star" inside the request and the rest behind it.
std::vector<std::uint8_t> RequestBytes(std::uint32_t command, const std::string& name, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size + 16, 0xAA);  // beyond `size`: bytes that must not be read
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(command >> (8 * i));
    for (std::size_t i = 0; i < name.size() && 4 + i < bytes.size(); ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(name[i]);
    return bytes;
}

// The name ends at its zero byte, at the end of the bytes received, or at
// the end of its 256-byte field, whichever comes first.
TEST(SecondStageRequestTest, ReadsTheNameWithinTheRequest)
{
    struct Case {
        const char* what;
        std::uint32_t command;
        std::string name;  // as sent, a zero byte included where there is one
        std::size_t received;
        std::int32_t wantCommand;
        std::string wantName;
    };
    const std::string full(256, 'n');
    const std::vector<Case> cases = {
        {"terminated", 1, std::string("start.elf\0junk", 14), 260, 1, "start.elf"},
        {"empty", 2, std::string(1, '\0'), 260, 2, ""},
        {"field full, no zero", 0, full, 260, 0, full},
        {"longer than the field", 0, full + "tail", 300, 0, full},
        {"cut short", 0, "start.elf", 8, 0, "star"},
        {"command only", 7, "", 4, 7, ""},
        {"negative command", 0xffffffffu, std::string("x\0", 2), 260, -1, "x"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = RequestBytes(c.command, c.name, c.received);
        // Zeroes the unused part of the request but not the bytes after it. A full field of 256
        // bytes ends exactly at 260, so no zero is there to stop the name.
        if (c.name.size() + 4 < c.received)
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(4 + c.name.size()),
                      bytes.begin() + static_cast<std::ptrdiff_t>(c.received), 0);
        SecondStageRequest request;
        ASSERT_TRUE(SecondStageRequest::Parse(bytes.data(), c.received, request)) << c.what;
        EXPECT_EQ(request.command, c.wantCommand) << c.what;
        EXPECT_EQ(request.name, c.wantName) << c.what;
    }
}

TEST(SecondStageRequestTest, RefusesFewerBytesThanTheCommand)
{
    const std::vector<std::uint8_t> bytes(3, 0);
    SecondStageRequest request;
    // Sizes 0 to 3 stay within the three bytes held here.
    for (std::size_t size = 0; size < 4; ++size)
        EXPECT_FALSE(SecondStageRequest::Parse(bytes.data(), size, request)) << size;
    EXPECT_FALSE(SecondStageRequest::Parse(nullptr, 260, request));
}

} // namespace
} // namespace Quorvane::Common
