#include "Storage/BinaryFileWrite.h"

#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

#include "System/FileOpen.h"

namespace Quorvane {

BinaryFileWrite::~BinaryFileWrite()
{
    Close();
}

bool BinaryFileWrite::Open(const std::string& path, bool truncate)
{
    Close();
    mDescriptor = OpenFileForWriting(path, truncate);
    return mDescriptor >= 0;
}

void BinaryFileWrite::Close()
{
    if (mDescriptor >= 0)
        ::close(mDescriptor);
    mDescriptor = -1;
}

bool BinaryFileWrite::Seek(std::int64_t offset, int mode)
{
    if (mDescriptor < 0)
        return false;
    const int whence = mode == kSeekFromStart ? SEEK_SET : mode == kSeekFromCurrent ? SEEK_CUR : SEEK_END;
    if (whence == SEEK_SET && offset < 0)
        return false;
    return ::lseek(mDescriptor, static_cast<off_t>(offset), whence) >= 0;
}

std::int64_t BinaryFileWrite::Tell()
{
    if (mDescriptor < 0)
        return -1;
    return static_cast<std::int64_t>(::lseek(mDescriptor, 0, SEEK_CUR));
}

bool BinaryFileWrite::Write(const void* data, std::size_t length)
{
    if (mDescriptor < 0)
        return false;
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(mDescriptor, in + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool BinaryFileWrite::Flush()
{
    return mDescriptor >= 0 && ::fsync(mDescriptor) == 0;
}

} // namespace Quorvane
