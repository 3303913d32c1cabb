#include "Products/Common/Applications/Source/UsbBoot/BootFiles.h"

#include <array>
#include <cstdint>
#include <string>

namespace Quorvane::Common {

namespace {

constexpr std::array<BootFile, 4> kBootFiles = {{
    {"bootcode.bin", 51992},
    {"start.elf", 438936},
    {"bootcode4.bin", 99540},
    {"start4.elf", 293564},
}};

// A text naming the file, then bytes of a 32-bit xorshift seeded by the
// file's place in the table, so that the files differ from each other.
std::string MakePlaceholder(std::size_t index)
{
    const BootFile& file = kBootFiles[index];
    std::string bytes = std::string("placeholder for the module's ") + file.name + "\n";
    bytes.resize(file.size, '\0');
    std::uint32_t state = 0x9e3779b9u * static_cast<std::uint32_t>(index + 1);
    for (std::size_t i = bytes.find('\0'); i < bytes.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state & 0xff);
    }
    return bytes;
}

} // namespace

const BootFile* GetBootFileTable(std::size_t& count)
{
    count = kBootFiles.size();
    return kBootFiles.data();
}

std::optional<std::string_view> FindEmbeddedBootFile(std::string_view name)
{
    static const std::array<std::string, 4> contents = {MakePlaceholder(0), MakePlaceholder(1), MakePlaceholder(2),
                                                        MakePlaceholder(3)};
    for (std::size_t i = 0; i < kBootFiles.size(); ++i) {
        if (name == kBootFiles[i].name)
            return std::string_view(contents[i]);
    }
    return std::nullopt;
}

} // namespace Quorvane::Common
