/*
 * Moves file contents to their destinations, either staged in a change set or written directly
 * through a temporary file. During an import TransferFile only notes what is to be copied;
 * StagePendingFiles later writes all the noted files into the change set and registers the work
 * that must wait for the commit, namely reloading pooled objects and removing moved sources.
 * Copying from a file and writing from memory share one sink type and the same pattern: open the
 * sink, write in chunks while advancing progress, then finish.
 */
#include "Database/SoundLibrary.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/ChangeSet.h"
#include "Database/ImportContext.h"
#include "Engine/Context/Context.h"
#include "Storage/BinaryFileRead.h"

#include <fcntl.h>
#include <unistd.h>

namespace Quorvane {

namespace {

// Null for sizes up to the threshold or without a context, so the callers test the pointer before
// each step.
std::unique_ptr<GlobalProgressItem> MakeCopyProgress(std::int64_t size)
{
    if (size <= SoundLibrary::kProgressThreshold || Context::sContext == nullptr)
        return nullptr;
    return std::make_unique<GlobalProgressItem>("Copying file", size);
}

// Where the bytes of one transfer go: a staged file of the change set, or a
// temporary file beside the destination whose name begins with "." (so that
// an import of the folder skips it) and that is renamed over the destination
// once it is whole.
class TransferSink {
public:
    TransferSink(const std::filesystem::path& destination, ChangeSet* changes) : mDestination(destination)
    {
        if (changes != nullptr) {
            // The change set keeps ownership of the staged file; this pointer is never freed here.
            mStaged = changes->StageFile(destination);
            mOk = mStaged != nullptr;
            return;
        }
        std::error_code error;
        // The error is not looked at, since the open below fails and reports if the folder is not
        // there.
        std::filesystem::create_directories(destination.parent_path(), error);
        std::string name(1, '.');
        name.append(destination.filename().string()).append(".partial");
        mTemporary = destination.parent_path() / name;
        // O_TRUNC empties a temporary file left by an interrupted transfer, and O_CLOEXEC keeps
        // the descriptor out of programs the process starts.
        mDescriptor = ::open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        mOk = mDescriptor >= 0;
        if (!mOk)
            std::cerr << "ERROR: " << mTemporary.string() << " could not be created" << std::endl;
    }

    ~TransferSink()
    {
        // A descriptor still open means that Finish did not close it, so the transfer was given up
        // and its partial file goes. After Finish it is -1 and nothing is removed.
        if (mDescriptor >= 0) {
            ::close(mDescriptor);
            std::error_code ignored;
            std::filesystem::remove(mTemporary, ignored);
        }
    }

    bool IsOpen() const { return mOk; }

    bool Write(const void* data, std::size_t length)
    {
        // A failure sticks: once mOk is false, later writes and Finish fail as well.
        if (!mOk)
            return false;
        if (mStaged != nullptr)
            return mOk = mStaged->Write(data, length);
        const char* bytes = static_cast<const char*>(data);
        while (length > 0) {
            // The system may take fewer bytes than offered. If 600 of 1000 are taken, the next
            // round offers the remaining 400.
            const ssize_t written = ::write(mDescriptor, bytes, length);
            if (written <= 0) {
                std::cerr << "ERROR: " << mTemporary.string() << " could not be written" << std::endl;
                return mOk = false;
            }
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Staged: nothing more (the change set puts it in place after the
    // commit). Direct: flushed, closed and renamed over the destination.
    bool Finish()
    {
        if (!mOk || mStaged != nullptr)
            return mOk;
        // Synced before the rename, so that the destination's name does not come to point at data
        // that has not reached the disk.
        const bool flushed = ::fsync(mDescriptor) == 0;
        const bool closed = ::close(mDescriptor) == 0;
        // Cleared even if the close failed, or the destructor would close the same number again,
        // which may by then belong to another file.
        mDescriptor = -1;
        std::error_code error;
        if (flushed && closed)
            std::filesystem::rename(mTemporary, mDestination, error);
        if (!flushed || !closed || error) {
            std::cerr << "ERROR: " << mDestination.string() << " could not be written" << std::endl;
            std::filesystem::remove(mTemporary, error);
            return mOk = false;
        }
        return true;
    }

private:
    std::filesystem::path mDestination;
    std::filesystem::path mTemporary;
    // Non-null selects the staged way; the descriptor and the temporary path are then unused.
    StagedFileSet::File* mStaged = nullptr;
    int mDescriptor = -1;
    bool mOk = false;
};

} // namespace

bool SoundLibrary::TransferFile(TransferMode mode, const std::filesystem::path& destination,
                                const std::filesystem::path& source, ImportContext& context)
{
    // With None there is nothing to transfer, which counts as success.
    if (mode == TransferMode::None)
        return true;
    // Nothing is copied yet. A move also starts as a copy: its source is only put on the list of
    // files to remove after the commit.
    context.SetPendingCopy(destination, source);
    if (mode == TransferMode::Move)
        context.movedSources.push_back(source);
    return true;
}

bool SoundLibrary::StagePendingFiles(ImportContext& context)
{
    // Without a change set, as in a dry run, nothing may be written.
    if (context.changes == nullptr)
        return true;
    ChangeSet& changes = *context.changes;
    for (const auto& [target, file] : context.pendingFiles) {
        // A pending file holds either its new bytes or the path to copy from. The first failure
        // ends the staging, and the caller then does not commit.
        const bool staged = file.hasBytes ? WriteBufferToFile(target, file.bytes, &changes)
                                          : CopyFileWithProgress(target, file.source, &changes);
        if (!staged)
            return false;
    }
    context.pendingFiles.clear();
    if (!context.reloads.empty()) {
        // Reloading waits for the commit because only then are the new files in place. The list
        // moves into the callback, and the clear below leaves the context's own list definitely
        // empty.
        changes.AfterCommit([this, reloads = std::move(context.reloads)] {
            for (const auto& [rowId, dataType] : reloads)
                ReloadPooledObject(dataType, rowId);
        });
        context.reloads.clear();
    }
    if (!context.movedSources.empty()) {
        // The sources go only once their copies are in place.
        changes.AfterCommit([sources = std::move(context.movedSources)] {
            for (const std::filesystem::path& source : sources) {
                std::error_code error;
                std::filesystem::remove(source, error);
                if (error)
                    std::cerr << "ERROR: the moved file " << source.string() << " could not be removed: "
                              << error.message() << std::endl;
            }
        });
        context.movedSources.clear();
    }
    return true;
}

bool SoundLibrary::CopyFileWithProgress(const std::filesystem::path& destination, const std::filesystem::path& source,
                                        ChangeSet* changes)
{
    try {
        BinaryFileRead input;
        if (!input.Open(source.string())) {
            std::cerr << "ERROR: " << source.string() << " could not be opened for copying" << std::endl;
            return false;
        }
        // Created after the source has opened, so a missing source leaves no temporary file
        // behind. Each early return below destroys the sink, which removes a partial direct copy.
        TransferSink sink(destination, changes);
        if (!sink.IsOpen())
            return false;
        // The size is taken once: a source that shrinks during the copy fails in Read, and bytes
        // appended later are not copied.
        const std::int64_t size = input.GetSize();
        std::unique_ptr<GlobalProgressItem> progress = MakeCopyProgress(size);
        std::vector<unsigned char> buffer(kDigestChunkSize);
        std::int64_t left = size;
        while (left > 0) {
            const std::size_t count =
                left < static_cast<std::int64_t>(kDigestChunkSize) ? static_cast<std::size_t>(left) : kDigestChunkSize;
            if (!input.Read(buffer.data(), count)) {
                std::cerr << "ERROR: " << source.string() << " could not be read completely" << std::endl;
                return false;
            }
            if (!sink.Write(buffer.data(), count))
                return false;
            left -= static_cast<std::int64_t>(count);
            if (progress)
                progress->AddProgress(static_cast<std::int64_t>(count));
            AdvanceAutoImportProgress(count);
        }
        return sink.Finish();
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << source.string() << " could not be copied: " << e.what() << std::endl;
        return false;
    }
}

bool SoundLibrary::WriteBufferToFile(const std::filesystem::path& destination, const std::string& buffer,
                                     ChangeSet* changes)
{
    try {
        TransferSink sink(destination, changes);
        if (!sink.IsOpen())
            return false;
        std::unique_ptr<GlobalProgressItem> progress = MakeCopyProgress(static_cast<std::int64_t>(buffer.size()));
        std::size_t offset = 0;
        // An empty buffer skips the loop, and Finish still puts an empty file in place.
        while (offset < buffer.size()) {
            const std::size_t count = std::min(buffer.size() - offset, kDigestChunkSize);
            if (!sink.Write(buffer.data() + offset, count))
                return false;
            offset += count;
            if (progress)
                progress->AddProgress(static_cast<std::int64_t>(count));
            AdvanceAutoImportProgress(count);
        }
        return sink.Finish();
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << destination.string() << " could not be written: " << e.what() << std::endl;
        return false;
    }
}

void SoundLibrary::AdvanceAutoImportProgress(std::size_t bytes)
{
    // Counted in units of 1024 bytes, rounded up for each call: 1 byte and 1024 bytes both add 1,
    // and 1025 bytes add 2.
    if (mAutoImportProgress)
        mAutoImportProgress->AddProgress(static_cast<std::int64_t>((bytes + 1023) / 1024));
}

} // namespace Quorvane
