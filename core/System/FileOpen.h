#pragma once

#include <string>

namespace Quorvane {

// Opens `path` read-only. Returns the file descriptor (close-on-exec), or -1
// with errno set.
int OpenFileForReading(const std::string& path);

// Opens `path` write-only, creating it with permission bits 0666 less the
// process umask, and truncating it when `truncate` is set. Returns the file
// descriptor (close-on-exec), or -1 with errno set. Offsets are 64-bit.
int OpenFileForWriting(const std::string& path, bool truncate);

} // namespace Quorvane
