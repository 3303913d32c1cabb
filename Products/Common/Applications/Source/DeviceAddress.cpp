/*
 * Turns typed text into a host, a port and a label, or into nothing. White space is trimmed first;
 * then a leading bracket or the number of colons chooses between bracketed IPv6, bare IPv6 and a
 * host name, and each form has its own check. Only the form is judged and nothing is resolved, so
 * an accepted name may still be unknown to the network.
 */
#include "Products/Common/Applications/Source/DeviceAddress.h"

#include <cctype>

namespace Quorvane::Common {

namespace {

// The limits DNS sets for a whole name and for one label.
constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only, 1 to 65534 (the next port carries notifications).
std::optional<std::uint16_t> ParsePort(std::string_view text)
{
    // Five digits at most keep the sum below 100000, so it cannot overflow. Leading zeros count as
    // digits: "00080" is 80, while "000080" is refused.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65534)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Labels of letters, digits, "-" and "_" joined by single dots (an IPv4
// address is such a name too); one trailing dot is allowed.
bool IsHostName(std::string_view host)
{
    // Dropped for the check only; the caller stores the host with its dot.
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    if (host.empty() || host.size() > kMaxHostLength)
        return false;
    std::size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            // An empty label: refuses a leading dot and the second dot of "a..b".
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool allowed = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        if (!allowed || ++label > kMaxLabelLength)
            return false;
    }
    // Zero here means the name still ended in a dot, as "a.." does after one dot has been removed.
    return label > 0;
}

// Hexadecimal groups with colons (at least two), an optional dotted IPv4
// tail, and an optional zone after "%".
bool IsIpv6Address(std::string_view address)
{
    const std::size_t zone = address.find('%');
    if (zone != std::string_view::npos) {
        const std::string_view zoneName = address.substr(zone + 1);
        if (zoneName.empty() || zoneName.size() > 32)
            return false;
        for (char c : zoneName) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_' && c != '.')
                return false;
        }
        // From here on only the part before the zone is checked; the caller keeps the zone in the
        // host.
        address = address.substr(0, zone);
    }
    // The shortest address is "::"; the longest has six full groups with their colons, 30
    // characters, and an IPv4 tail of 15.
    if (address.size() < 2 || address.size() > 45)
        return false;
    int colons = 0;
    for (char c : address) {
        if (c == ':')
            ++colons;
        else if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != '.')
            return false;
    }
    return colons >= 2 && address.find(":::") == std::string_view::npos;
}

} // namespace

std::optional<DeviceAddress> ParseDeviceAddress(std::string_view input)
{
    const std::string_view text = Trimmed(input);
    if (text.empty())
        return std::nullopt;
    DeviceAddress address;
    address.text = std::string(text);

    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[fe80::1]:50010" the bracket closes at index 8, so this is "fe80::1" and the rest
        // is ":50010".
        const std::string_view inside = text.substr(1, close - 1);
        if (!IsIpv6Address(inside))
            return std::nullopt;
        address.host = std::string(inside);
        const std::string_view rest = text.substr(close + 1);
        // With nothing after the bracket the default port stays; a colon without digits is refused
        // by ParsePort.
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            const std::optional<std::uint16_t> port = ParsePort(rest.substr(1));
            if (!port)
                return std::nullopt;
            address.port = *port;
        }
        return address;
    }

    const std::size_t firstColon = text.find(':');
    if (firstColon != std::string_view::npos && text.find(':', firstColon + 1) != std::string_view::npos) {
        // Two colons or more: an IPv6 address without brackets, so without a
        // port.
        if (!IsIpv6Address(text))
            return std::nullopt;
        address.host = std::string(text);
        return address;
    }
    const std::string_view host = text.substr(0, firstColon);
    if (!IsHostName(host))
        return std::nullopt;
    address.host = std::string(host);
    if (firstColon != std::string_view::npos) {
        const std::optional<std::uint16_t> port = ParsePort(text.substr(firstColon + 1));
        if (!port)
            return std::nullopt;
        address.port = *port;
    }
    return address;
}

} // namespace Quorvane::Common
