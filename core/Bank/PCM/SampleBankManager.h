#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Bank/PCM/ZarnUuid.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

class LoadProgressItem;
class SampleBankBase;
class SampleBankFlat;

// The process-wide owner of every sample bank, by bank key (owner x 65536 +
// bank number).
//
// At start-up Initialize loads every complete bank below the collections
// folder; the sound library adds the banks it imports (LoadVerifiedBank, then
// AddBank) and deletes those it removes; the start-up preload asks for sizes,
// preloads start caches and opens every PCM file.
//
// Threads. Initialize, LoadBank, AddBank, DeleteBank, OpenAllPcmFiles,
// GetTotalPcmFileCount, FindBank and GetBankCount run on the start-up thread
// or the edit side and take no lock of the manager: they must not overlap
// the preload queries. GetPreloadSize and PreloadSampleCaches hold the
// manager's mutex for their whole run (the preload runs on a background
// thread while the sound library may register collections); they take the
// object-tree lock inside it, so nobody may ask for the manager's mutex while
// holding the tree lock.
class SampleBankManager final : public DeletedAtShutdown {
public:
    // The manager, created empty on first use (thread-safe) and deleted in
    // the shutdown order.
    static SampleBankManager* GetInstance();

    // Scans the collections folder and its sub-folders (links are not
    // followed) and loads every file whose name is a bank index identifier.
    // A folder that cannot be listed, or an exception while one is scanned,
    // ends that folder's scan with an "ERROR: " line; the rest goes on.
    void Initialize();
    // Reads and checks the index at `path`, builds its bank and adds it when
    // every PCM file is there; otherwise prints one "ERROR: " line naming
    // the file (the reader prints it for a refused index). Whether added.
    bool LoadBank(const std::string& path);
    // The checked bank of the index at `path`, not added; null (with an
    // "ERROR: " line) when refused.
    std::unique_ptr<SampleBankFlat> LoadVerifiedBank(const std::string& path);
    // Stores `bank` under `key`; a bank there before is deleted first
    // (DeleteBank without completion). Nothing for a null bank.
    void AddBank(std::int32_t key, std::unique_ptr<SampleBankBase> bank);
    // Removes and deletes the bank of `key` and then calls `done` (may be
    // empty); only `done` when there is none. While a performance sounds
    // (the context's SoundingPcmUsers says so), the deletion runs inside
    // DeactivatePcmRunTaskAndReactivate, under the object-tree write lock,
    // and `done` is its completion: both may run after this returns.
    void DeleteBank(std::int32_t key, std::function<void()> done);
    // Deletes every bank at once, in key order: for the teardown of the
    // engine context that opened their files, once nothing sounds or loads.
    void DeleteAllBanks();

    // Opens every PCM file of every bank in key order, adding `amount` to
    // `progress` (may be null) per file; stops when `cancel` (may be null)
    // is set, also before the first bank.
    void OpenAllPcmFiles(LoadProgressItem* progress, std::int64_t amount, std::atomic<bool>* cancel);
    int GetTotalPcmFileCount() const;
    // Bytes the preload will read: the preload image lengths of the banks
    // whose collection is marked for preloading and that are not preloaded.
    std::int64_t GetPreloadSize();
    // Preloads the start caches of those banks in key order; stops after a
    // bank when `cancel` (may be null) is set.
    void PreloadSampleCaches(LoadProgressItem* progress, std::atomic<bool>* cancel);

    // The identifier that names the bank of a multisample: the
    // multisample's own for maker content, else the bank reference the sound
    // library records for it; the vendor code and zeros when there is none.
    ZarnUuid FindSampleBankUuid(const ZarnUuid& multisample) const;
    // The preload image length of the bank that holds the multisample; 0
    // when that bank is not loaded, has no readable preload file, or the
    // multisample names no bank.
    std::int64_t GetSampleCacheSize(const ZarnUuid& multisample) const;

    // The bank of `key`, or null.
    SampleBankBase* FindBank(std::int32_t key) const;
    std::size_t GetBankCount() const { return mBanks.size(); }

    // Whether the sound library marks the collection of `bank` for
    // preloading (registered, with its preload flag).
    static bool IsPreloadCollection(const SampleBankBase& bank);
    // The image length a bank's preload file records (bytes 60-63); 0 when
    // the file cannot be read.
    static std::int64_t ReadPreloadImageLength(const SampleBankBase& bank);

private:
    SampleBankManager() = default;
    // Deletes the banks in key order.
    ~SampleBankManager() override;

    // One folder's entries; sub-folders recursively.
    void ScanFolder(const std::string& folder, int depth);

    std::map<std::int32_t, std::unique_ptr<SampleBankBase>> mBanks;
    // Guards mBanks during the preload queries.
    std::mutex mMutex;

    static std::atomic<SampleBankManager*> sInstance;
    static std::mutex sInstanceMutex;
};

} // namespace Quorvane
