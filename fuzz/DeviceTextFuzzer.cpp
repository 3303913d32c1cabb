// libFuzzer target: texts from outside as the updater reads them, the
// address a user types (or a script passes with --connect) and the service
// name and host that discovery reports, through the address parser and the
// Device menu's text rule. The input is split at its first NUL byte: the
// part before is the address and the service name, the part after the host.
// What comes out is checked: an address parses again to itself, its port is
// a request port with a notification port after it, the menu's text is
// valid UTF-8 and bounded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Products/Common/Applications/Source/DeviceAddress.h"
#include "Products/Common/Applications/Source/DeviceMenuText.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view first = input.substr(0, split);
    const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    for (const std::string_view text : {input, first, second}) {
        const std::optional<Quorvane::Common::DeviceAddress> address = Quorvane::Common::ParseDeviceAddress(text);
        if (!address)
            continue;
        Check(!address->host.empty());
        Check(address->port >= 1 && address->port <= 65534);
        Check(!address->text.empty() && text.find(address->text) != std::string_view::npos);
        const std::optional<Quorvane::Common::DeviceAddress> again =
            Quorvane::Common::ParseDeviceAddress(address->text);
        Check(again.has_value() && *again == *address);
    }

    const std::string menu = Quorvane::Common::DeviceMenuText(first, second);
    Check(IsValidUtf8(menu));
    // Each part at most kMaxShownCharacters characters of at most four bytes,
    // the parentheses and the blank.
    Check(menu.size() <= 2 * 4 * (Quorvane::Common::kMaxShownCharacters + 1) + 3);
    const std::string shown = Quorvane::Common::ShownText(input, 8);
    Check(IsValidUtf8(shown));
    return 0;
}
