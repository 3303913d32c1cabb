#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Common {

// An instrument's address as a user types it: a host name or an address,
// optionally ":" and a port; an IPv6 address with a port goes in brackets
// ("[fe80::1%eth0]:50010"). Leading and trailing white space is ignored.
struct DeviceAddress {
    static constexpr std::uint16_t kDefaultPort = 50000;

    // The host as the client resolves it (an IPv6 address without brackets).
    std::string host;
    // The request port; notifications come from the next one.
    std::uint16_t port = kDefaultPort;
    // The text as typed, without the white space around it: the device's
    // label.
    std::string text;

    bool operator==(const DeviceAddress&) const = default;
};

// The address in `text`; nothing when it is not one (empty, a malformed host
// or IPv6 address, a port outside 1 to 65534).
std::optional<DeviceAddress> ParseDeviceAddress(std::string_view text);

} // namespace Quorvane::Common
