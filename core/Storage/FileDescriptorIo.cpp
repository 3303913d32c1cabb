#include "Storage/FileDescriptorIo.h"

#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

namespace Quorvane {

namespace {

// Runs `transfer` (read or write) until all `count` bytes have moved, going
// on after short and interrupted calls; false at the end of the file or on an
// error.
template <class Byte, class Transfer>
bool TransferFully(int descriptor, Byte* bytes, std::size_t count, Transfer transfer)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = transfer(descriptor, bytes + done, count - done);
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

} // namespace

bool SeekFileDescriptor(int descriptor, std::int64_t offset, int mode)
{
    const int whence = mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END;
    if (whence == SEEK_SET && offset < 0)
        return false;
    // lseek refuses a negative result itself (EINVAL) and keeps the position.
    return ::lseek(descriptor, static_cast<off_t>(offset), whence) >= 0;
}

std::int64_t TellFileDescriptor(int descriptor)
{
    return static_cast<std::int64_t>(::lseek(descriptor, 0, SEEK_CUR));
}

bool ReadFileDescriptorFully(int descriptor, void* destination, std::size_t count)
{
    return TransferFully(descriptor, static_cast<unsigned char*>(destination), count, ::read);
}

bool WriteFileDescriptorFully(int descriptor, const void* data, std::size_t length)
{
    return TransferFully(descriptor, static_cast<const unsigned char*>(data), length, ::write);
}

} // namespace Quorvane
