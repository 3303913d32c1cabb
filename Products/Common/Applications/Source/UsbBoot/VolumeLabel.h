#pragma once

#include <map>
#include <optional>
#include <string>

namespace Quorvane::Common {

// The label of the file system on `device` (a block device or an image
// file), read from its superblock by the system's block-device library
// (libblkid) without mounting it; none when the device cannot be read or
// its file system has no label. Reading a block device needs read access
// to it (root, or the "disk" group).
std::optional<std::string> ReadVolumeLabel(const std::string& device);

// The labels that udev publishes as links in `folder` (one link a label,
// named by the label with udev's "\x20"-style escapes, pointing at the
// device), by the resolved device path. Empty where udev does not run.
std::map<std::string, std::string> ReadLabelLinks(const std::string& folder = "/dev/disk/by-label");

} // namespace Quorvane::Common
