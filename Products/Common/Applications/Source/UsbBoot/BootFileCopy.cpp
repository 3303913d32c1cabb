/*
 * Puts the given bytes into a temporary file whose name is removed while a read descriptor stays
 * open, and reads them back through that descriptor. Make does all the file creation, so an
 * existing object has an open descriptor, which it owns and closes in its destructor.
 */
#include "Products/Common/Applications/Source/UsbBoot/BootFileCopy.h"

#include "System/AtomicFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane::Common {

std::unique_ptr<BootFileCopy> BootFileCopy::Make(const std::filesystem::path& folder, std::string_view bytes)
{
    std::error_code error;
    const std::filesystem::path where = folder.empty() ? std::filesystem::temp_directory_path(error) : folder;
    if (error)
        return nullptr;
    // mkostemp replaces the six X in place, so afterwards this string is the real path for open
    // and unlink.
    std::string pattern = (where / "SCXXXXXX").string();
    const int writing = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (writing < 0)
        return nullptr;
    const bool written = AtomicFileWriter::WriteAll(writing, bytes);
    // The close result counts too, since a write error may only show there. Whatever the outcome,
    // the name is unlinked before the result is tested.
    const bool closed = ::close(writing) == 0;
    const int reading = written && closed ? ::open(pattern.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    ::unlink(pattern.c_str());
    if (reading < 0)
        return nullptr;
    return std::unique_ptr<BootFileCopy>(new BootFileCopy(reading));
}

BootFileCopy::~BootFileCopy()
{
    ::close(mDescriptor);
}

std::int64_t BootFileCopy::Size() const
{
    struct stat status {};
    if (::fstat(mDescriptor, &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool BootFileCopy::ReadAll(std::string& bytes) const
{
    const std::int64_t size = Size();
    if (size < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread takes its own offset and leaves the descriptor's position alone, so each ReadAll
        // starts at byte 0.
        const ssize_t got = ::pread(mDescriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size fstat gave.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace Quorvane::Common
