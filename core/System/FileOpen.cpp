/*
 * Thin wrappers around open that keep the flags in one place and leave errno as open set it.
 */
#include "System/FileOpen.h"

#include <fcntl.h>

namespace Quorvane {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

int OpenFileForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int OpenFileForWriting(const std::string& path, bool truncate)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
}

} // namespace Quorvane
