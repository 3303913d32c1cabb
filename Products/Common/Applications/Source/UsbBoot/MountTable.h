#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Common {

// One line of the kernel's table of mounts ("/proc/self/mountinfo").
struct MountEntry {
    std::string mountPoint;
    std::string fileSystemType;
    // What is mounted: a device path for volumes on block devices.
    std::string source;
};

// The entries of a mountinfo text, in its order, with the kernel's octal
// escapes ("\040" for a space) undone. Malformed lines are skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// The mounts of this process's mount namespace; empty when the table cannot
// be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = "/proc/self/mountinfo");

} // namespace Quorvane::Common
