/*
 * Gives a sample bank its identity and folder, and opens, hands out and closes the file handles of
 * its PCM data. Handles live in an array of atomics: lookups read it without a lock, while opening
 * and closing take mOpenMutex. A file goes through the streaming manager when there is one and is
 * otherwise opened directly, and the bank remembers which, since the two are closed differently.
 */
#include "Bank/PCM/SampleBankBase.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "Bank/PCM/StreamingManager.h"
#include "Engine/Context/Context.h"
#include "Storage/LoadProgressItem.h"
#include "System/FileOpen.h"
#include "System/KindNames.h"

namespace Quorvane {

namespace {

StreamingManager* FindStreamingManager()
{
    // Null both without an engine context and when the context has no such component; callers then
    // work on files directly.
    return Context::sContext != nullptr ? Context::sContext->GetComponent<StreamingManager>() : nullptr;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

SampleBankBase::SampleBankBase(std::uint8_t owner, std::uint16_t bankNumber)
{
    SetIdentity(owner, bankNumber);
    SetPcmFileCount(1);
}

SampleBankBase::~SampleBankBase()
{
    ClosePcmFiles();
}

std::string_view SampleBankBase::GetOwnerText() const
{
    return GetBankOwnerName(GetOwner());
}

void SampleBankBase::SetIdentity(std::uint8_t owner, std::uint16_t bankNumber)
{
    mBankUuid = ZarnUuid(owner, bankNumber, ZarnUuid::kKindBankFile, ZarnUuid::kPositionBank);
    mFolderPath = GetSampleBankFolderPath(owner, bankNumber);
}

void SampleBankBase::SetPcmFileCount(int count)
{
    std::lock_guard lock(mOpenMutex);
    // A count of 0 or less becomes 1, so the array has at least one entry.
    mHandleCount = count < 1 ? 1 : count;
    mHandles = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(mHandleCount));
    // The new array starts out as zeros, and 0 is a valid descriptor, so every entry must be set
    // to -1 to mean "not open".
    for (int i = 0; i < mHandleCount; ++i)
        mHandles[static_cast<std::size_t>(i)].store(-1, std::memory_order_relaxed);
    mOpenedDirectly.assign(static_cast<std::size_t>(mHandleCount), false);
}

std::string SampleBankBase::GetPcmFilePath(int fileIndex) const
{
    return mFolderPath + "/" + mBankUuid.WithPosition(static_cast<std::uint32_t>(fileIndex)).ToString();
}

bool SampleBankBase::ArePcmFilesPresent() const
{
    if (GetMultiSampleCount() < 1 || GetSampleCount() < 1)
        return false;
    for (int i = 0; i < mHandleCount; ++i) {
        if (!IsRegularFile(GetPcmFilePath(i)))
            return false;
    }
    return true;
}

int SampleBankBase::GetOpenPcmFileHandle(int fileIndex) const
{
    if (fileIndex < 0 || fileIndex >= mHandleCount)
        return -1;
    // The acquire pairs with the release store in OpenPcmFile.
    return mHandles[static_cast<std::size_t>(fileIndex)].load(std::memory_order_acquire);
}

int SampleBankBase::OpenPcmFile(int fileIndex)
{
    if (fileIndex < 0 || fileIndex >= mHandleCount)
        return -1;
    std::lock_guard lock(mOpenMutex);
    std::atomic<int>& handle = mHandles[static_cast<std::size_t>(fileIndex)];
    // Looks again under the lock: a second thread that also found the file closed gets the first
    // one's handle instead of opening it twice.
    const int open = handle.load(std::memory_order_acquire);
    if (open >= 0)
        return open;
    const std::string path = GetPcmFilePath(fileIndex);
    int fd = -1;
    if (StreamingManager* streaming = FindStreamingManager()) {
        fd = streaming->OpenFile(path);
    } else {
        fd = OpenFileForReading(path);
        if (fd >= 0)
            mOpenedDirectly[static_cast<std::size_t>(fileIndex)] = true;
    }
    // A failed open stores -1 again, which leaves the entry free for another try.
    handle.store(fd, std::memory_order_release);
    return fd;
}

int SampleBankBase::GetPcmFileHandle(int fileIndex)
{
    const int open = GetOpenPcmFileHandle(fileIndex);
    return open >= 0 ? open : OpenPcmFile(fileIndex);
}

void SampleBankBase::OpenPcmFiles(LoadProgressItem* progress, int amount, std::atomic<bool>* cancel)
{
    for (int i = 0; i < mHandleCount; ++i) {
        if (cancel != nullptr && *cancel)
            return;
        // The result is not looked at: a file that fails to open still counts towards the
        // progress.
        OpenPcmFile(i);
        if (progress == nullptr)
            continue;
        // Taken after the open and released at the end of each round, so the tree is not locked
        // during file access.
        std::optional<ObjectTreeLock::WriteGuard> tree;
        if (Context::sContext != nullptr)
            tree.emplace(Context::sContext->GetObjectTreeLock());
        progress->AddProgress(amount);
    }
}

void SampleBankBase::ClosePcmFiles()
{
    std::lock_guard lock(mOpenMutex);
    StreamingManager* streaming = FindStreamingManager();
    for (int i = 0; i < mHandleCount; ++i) {
        std::atomic<int>& handle = mHandles[static_cast<std::size_t>(i)];
        // Takes the handle out and marks the entry closed in one step. A repeated call finds -1
        // and closes nothing, which matters because a derived destructor may already have called
        // this before the base destructor does.
        const int fd = handle.exchange(-1, std::memory_order_acq_rel);
        if (fd < 0)
            continue;
        if (mOpenedDirectly[static_cast<std::size_t>(i)])
            ::close(fd);
        else if (streaming != nullptr)
            streaming->CloseFile(fd);
        mOpenedDirectly[static_cast<std::size_t>(i)] = false;
    }
}

} // namespace Quorvane
