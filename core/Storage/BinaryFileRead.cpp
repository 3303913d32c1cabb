/*
 * Reads files through a POSIX descriptor, where -1 marks the closed state that Seek, Tell and Read
 * test first. Open sets the descriptor and the size together, and Close resets both. ReadInChunks
 * loops over Read and adds progress and cancellation. A failed open consults one handler pointer
 * shared by all instances.
 */
#include "Storage/BinaryFileRead.h"

#include <atomic>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "Storage/FileDescriptorIo.h"
#include "System/FileOpen.h"

namespace Quorvane {

static_assert(DataStreamReadBase::kSeekFromStart == 0 && DataStreamReadBase::kSeekFromCurrent == 1,
    "the seek modes are the ones SeekFileDescriptor takes");

namespace {

std::atomic<BinaryFileRead::ErrorHandler*> gErrorHandler{nullptr};

} // namespace

BinaryFileRead::DummyErrorHandler& BinaryFileRead::DummyErrorHandler::GetInstance()
{
    static DummyErrorHandler instance;
    return instance;
}

void BinaryFileRead::SetErrorHandler(ErrorHandler* handler)
{
    // Pairs with the acquire load in GetErrorHandler: a thread that sees the pointer also sees the
    // handler as it was built before this call.
    gErrorHandler.store(handler, std::memory_order_release);
}

BinaryFileRead::ErrorHandler& BinaryFileRead::GetErrorHandler()
{
    ErrorHandler* handler = gErrorHandler.load(std::memory_order_acquire);
    return handler != nullptr ? *handler : DummyErrorHandler::GetInstance();
}

BinaryFileRead::~BinaryFileRead()
{
    Close();
}

bool BinaryFileRead::Open(const std::string& path)
{
    Close();
    for (;;) {
        const int descriptor = OpenFileForReading(path);
        if (descriptor >= 0) {
            struct stat status {};
            // The members are set only after fstat succeeds, so a failure here leaves the object
            // closed; the handler is not asked.
            if (::fstat(descriptor, &status) != 0) {
                ::close(descriptor);
                return false;
            }
            mDescriptor = descriptor;
            mSize = static_cast<std::int64_t>(status.st_size);
            return true;
        }
        // Saved before later calls can change errno. The handler is fetched anew each round, and
        // nothing else limits the retries.
        const int error = errno;
        ErrorHandler& handler = GetErrorHandler();
        if (&handler == &DummyErrorHandler::GetInstance() || !handler.ShouldRetryOpen(path, error))
            return false;
    }
}

void BinaryFileRead::Close()
{
    if (mDescriptor >= 0)
        ::close(mDescriptor);
    mDescriptor = -1;
    mSize = 0;
}

bool BinaryFileRead::Seek(std::int64_t offset, int mode)
{
    return mDescriptor >= 0 && SeekFileDescriptor(mDescriptor, offset, mode);
}

std::int64_t BinaryFileRead::Tell()
{
    return mDescriptor >= 0 ? TellFileDescriptor(mDescriptor) : -1;
}

bool BinaryFileRead::Read(void* destination, std::size_t count)
{
    return mDescriptor >= 0 && ReadFileDescriptorFully(mDescriptor, destination, count);
}

bool BinaryFileRead::ReadInChunks(void* destination, int count, const std::function<void(int)>& progress,
                                  std::atomic<bool>* abort)
{
    auto* out = static_cast<unsigned char*>(destination);
    int remaining = count > 0 ? count : 0;
    for (;;) {
        // Tested before the end check, so a flag set during the last step still gives false, with
        // progress(0). A count of 20000 takes steps of 8192, 8192 and 3616; an abort after the
        // first reports the remaining 11808.
        if (abort != nullptr && *abort) {
            if (progress)
                progress(remaining);
            return false;
        }
        if (remaining == 0)
            return true;
        const int chunk = remaining < kChunkSize ? remaining : kChunkSize;
        if (!Read(out, static_cast<std::size_t>(chunk)))
            return false;
        out += chunk;
        remaining -= chunk;
        if (progress)
            progress(chunk);
    }
}

} // namespace Quorvane
