#pragma once

#include <string>
#include <string_view>

namespace Quorvane {

// The longest host name label.
constexpr std::size_t kMaxHostNameLength = 63;

// `name` with every character other than an ASCII letter, a digit or "-"
// removed, cut to kMaxHostNameLength characters.
std::string MakeHostName(std::string_view name);

// Sets the machine's host name and writes it to "/etc/hostname" (through
// SystemPaths; on a development machine only the sandbox's file is written
// and the running host name is left alone). False for an empty name or when
// the file cannot be written.
bool ApplyHostName(const std::string& hostName);

} // namespace Quorvane
