#pragma once

#include <string>
#include <vector>

namespace Quorvane::UpdaterResources {

// The boot files of USB boot mode, as stand-ins: the real Raspberry Pi
// firmware is not available here.
//
// The boot configuration sets the instrument's options (overlays, pins) in
// CRLF lines; the resource adds the two lines that boot the recovery image.
std::string BootConfiguration(bool withRecoveryLines);

// The entry names of the boot-partition archive, in archive order (the
// overlays folder entry included).
const std::vector<std::string>& BootRestoreEntryNames();

// Writes the boot configuration resource, the recovery image (gzip over a
// placeholder) and the boot-partition archive into `folder`.
bool WriteBootFiles(const std::string& folder, std::string& error);

} // namespace Quorvane::UpdaterResources
