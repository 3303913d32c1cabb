#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Bank/PCM/ZarnUuid.h"

namespace Quorvane {

class LoadProgressItem;
class MultiSampleBase;
class SampleBase;

// One sample bank: a folder with an index of multisamples and samples and
// the PCM files that hold the samples' data.
//
// A bank is built and deleted by the bank manager on a loading thread and is
// immutable in between, except for its PCM file handles, its preload image
// and the load state of its start caches. The accessors are read-only and
// lock-free: the sub-rate pass and the synthesis threads call them freely.
//
// PCM file handles: one per file index, a fixed array sized at construction
// (-1 = not open). GetOpenPcmFileHandle reads it without a lock (audio side);
// OpenPcmFile and GetPcmFileHandle open through the engine context's
// streaming manager (its shared table of open files) or, without one,
// directly; both are edit-side calls. The bank closes every handle it opened
// when it is deleted.
class SampleBankBase {
public:
    SampleBankBase(std::uint8_t owner, std::uint16_t bankNumber);
    SampleBankBase(const SampleBankBase&) = delete;
    SampleBankBase& operator=(const SampleBankBase&) = delete;
    // Closes the open PCM files.
    virtual ~SampleBankBase();

    virtual std::string_view GetName() const = 0;
    virtual int GetMultiSampleCount() const = 0;
    virtual int GetSampleCount() const = 0;
    // Null unless 0 <= index < count.
    virtual MultiSampleBase* GetMultiSample(int index) const = 0;
    virtual SampleBase* GetSample(int index) const = 0;
    virtual bool IsSampleCachePreloaded() const { return false; }
    // Reads the bank's preload image and builds its start caches from it;
    // `progress` (may be null) is given the bytes read, `cancel` (may be
    // null) stops the read. Loading thread. The base does nothing and fails.
    virtual bool PreloadSampleCache(LoadProgressItem* progress, std::atomic<bool>* cancel) { return false; }
    // The owner's name ("Zarn", "QEL", "User", else "Unknown").
    virtual std::string_view GetOwnerText() const;
    virtual bool AreAllMultiSamplesFactory() const { return true; }

    // Kind 4, position 0xFFFFFFFF.
    const ZarnUuid& GetBankUuid() const { return mBankUuid; }
    std::uint8_t GetOwner() const { return mBankUuid.GetOwner(); }
    std::uint16_t GetBankNumber() const { return mBankUuid.GetBankNumber(); }
    std::int32_t GetBankKey() const { return GetSampleBankKey(GetOwner(), GetBankNumber()); }
    const std::string& GetFolderPath() const { return mFolderPath; }

    // The bank folder / the text of the bank identifier with position
    // `fileIndex`; -2 names the start-cache preload file.
    std::string GetPcmFilePath(int fileIndex) const;
    // Entries of the handle array.
    int GetPcmFileCount() const { return mHandleCount; }
    // True when the bank has a multisample and a sample and every PCM file
    // index names a regular file.
    bool ArePcmFilesPresent() const;

    // The handle when the file is open, else -1 (also for an index outside
    // the array). Lock-free, no system call: the audio side's form.
    int GetOpenPcmFileHandle(int fileIndex) const;
    // Opens the file unless it is open and returns the handle; -1 when it
    // cannot be opened (tried again on the next call) or the index is outside
    // the array. Edit side.
    int OpenPcmFile(int fileIndex);
    // The open handle, else OpenPcmFile(fileIndex). Edit side.
    int GetPcmFileHandle(int fileIndex);
    // Opens every PCM file in index order, adding `amount` to `progress`
    // (may be null) under the object-tree write lock after each; stops early
    // when `cancel` (may be null) is set. Loading thread.
    void OpenPcmFiles(LoadProgressItem* progress, int amount, std::atomic<bool>* cancel);

protected:
    // Sets the owner and the bank number (identifier and folder path).
    void SetIdentity(std::uint8_t owner, std::uint16_t bankNumber);
    // Sizes the handle array once, all -1 (at least one entry). Only before
    // any handle is opened.
    void SetPcmFileCount(int count);
    // Closes every handle the bank opened and sets it to -1.
    void ClosePcmFiles();

private:
    ZarnUuid mBankUuid;
    std::string mFolderPath;
    std::unique_ptr<std::atomic<int>[]> mHandles;
    int mHandleCount = 0;
    // Guards opening and closing; mOpenedDirectly with it.
    std::mutex mOpenMutex;
    // Per handle: opened without a streaming manager (closed by the bank).
    std::vector<bool> mOpenedDirectly;
};

} // namespace Quorvane
