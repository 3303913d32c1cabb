/*
 * Writes files through a POSIX descriptor that is -1 while closed, a state in which Seek, Tell,
 * Write and Flush report failure.
 */
#include "Storage/BinaryFileWrite.h"

#include <unistd.h>

#include "Storage/FileDescriptorIo.h"
#include "System/FileOpen.h"

namespace Quorvane {

static_assert(DataStreamWriteBase::kSeekFromStart == 0 && DataStreamWriteBase::kSeekFromCurrent == 1,
    "the seek modes are the ones SeekFileDescriptor takes");

BinaryFileWrite::~BinaryFileWrite()
{
    Close();
}

bool BinaryFileWrite::Open(const std::string& path, bool truncate)
{
    // Runs before the open, so when that fails no file is open, not even the earlier one.
    Close();
    mDescriptor = OpenFileForWriting(path, truncate);
    return mDescriptor >= 0;
}

void BinaryFileWrite::Close()
{
    if (mDescriptor >= 0)
        ::close(mDescriptor);
    // Keeps a second Close, such as the destructor's, from closing a number the system has since
    // reused.
    mDescriptor = -1;
}

bool BinaryFileWrite::Seek(std::int64_t offset, int mode)
{
    return mDescriptor >= 0 && SeekFileDescriptor(mDescriptor, offset, mode);
}

std::int64_t BinaryFileWrite::Tell()
{
    return mDescriptor >= 0 ? TellFileDescriptor(mDescriptor) : -1;
}

bool BinaryFileWrite::Write(const void* data, std::size_t length)
{
    return mDescriptor >= 0 && WriteFileDescriptorFully(mDescriptor, data, length);
}

bool BinaryFileWrite::Flush()
{
    return mDescriptor >= 0 && ::fsync(mDescriptor) == 0;
}

} // namespace Quorvane
