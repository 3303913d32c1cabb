#pragma once

#include <string>
#include <string_view>

namespace Quorvane::Common {

// The Device menu's text for a discovered device: its service name, and,
// when the host does not start with "Zarn", the host in parentheses after
// it. Names and hosts come from the network: bytes that are not UTF-8 are
// shown as U+FFFD, and each part is cut to kMaxShownCharacters characters.
std::string DeviceMenuText(std::string_view serviceName, std::string_view host);

// `text` as valid UTF-8 of at most `maxCharacters` characters (a cut text
// ends with an ellipsis).
std::string ShownText(std::string_view text, std::size_t maxCharacters);

inline constexpr std::size_t kMaxShownCharacters = 96;

} // namespace Quorvane::Common
