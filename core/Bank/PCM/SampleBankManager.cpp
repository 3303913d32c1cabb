/*
 * Finds sample banks on disk, keeps them in a map by bank key and drives their preloading, opening
 * and deletion. The start-up scan walks the collections folder and passes each index file through
 * verification, bank construction and a test for its PCM files before the bank enters the map. A
 * bank being removed leaves the map first and is destroyed afterwards, either at once or in a task
 * handed to SoundingPcmUsers while a performance sounds. The size query and the preload pick banks
 * by the same test and hold the manager's mutex, while loading, adding and single deletions rely
 * on callers not overlapping them.
 */
#include "Bank/PCM/SampleBankManager.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankFlat.h"
#include "Bank/PCM/SampleBankIndexReader.h"
#include "Bank/PCM/SampleCollectionRegistry.h"
#include "Bank/PCM/SoundingPcmUsers.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/BinaryFileRead.h"
#include "System/FileSystem.h"

namespace Quorvane {

namespace {

// Folders below the collections folder that the scan descends into at most.
constexpr int kMaxScanDepth = 16;

// Uses lstat, which examines the entry itself instead of its target. A path that cannot be
// examined counts as no link.
bool IsSymbolicLink(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Uses stat, which follows links, so a link to a regular file passes.
bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// Null until first use and again after the destructor, so a later GetInstance would build a new,
// empty manager.
std::atomic<SampleBankManager*> SampleBankManager::sInstance{nullptr};
std::mutex SampleBankManager::sInstanceMutex;

SampleBankManager* SampleBankManager::GetInstance()
{
    SampleBankManager* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    // Two threads may both have seen null above, so the pointer is tested again under the mutex.
    // The mutex already orders this second load, hence relaxed; the release store pairs with the
    // acquire load of callers that skip the lock.
    std::lock_guard lock(sInstanceMutex);
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new SampleBankManager;
        sInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

SampleBankManager::~SampleBankManager()
{
    // Resetting one by one fixes the destruction order by key. sInstance is still set meanwhile,
    // so a GetInstance call made during a bank's destruction gets this manager and does not create
    // another.
    for (auto& [key, bank] : mBanks)
        bank.reset();
    SampleBankManager* self = this;
    // Clears the pointer only if it still refers to this object.
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    mBanks.clear();
}

void SampleBankManager::Initialize()
{
    const std::string folder = GetSampleCollectionsFolder();
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder come out as false instead of an
    // exception.
    if (!std::filesystem::is_directory(folder, error))
        return;  // no banks installed
    ScanFolder(folder, 0);
}

void SampleBankManager::ScanFolder(const std::string& folder, int depth)
{
    // Each recursion level has its own try block, so an exception in a sub-folder ends that
    // sub-folder only and the parent's loop goes on.
    try {
        FileSystem::EntryList entries;
        if (!FileSystem::GetInstance()->GetFileList(folder, entries, false, false)) {
            std::fprintf(stderr, "ERROR: cannot list the sample bank folder %s\n", folder.c_str());
            return;
        }
        for (const FileSystem::Entry& entry : entries) {
            if (entry.isFolder) {
                // The collections folder is depth 0. From depth 14 a sub-folder gives 15 and is
                // scanned; from depth 15 it gives 16 and is reported instead.
                if (depth + 1 >= kMaxScanDepth) {
                    std::fprintf(stderr, "ERROR: sample bank folder %s lies too deep; not scanned\n",
                                 entry.path.c_str());
                } else if (!IsSymbolicLink(entry.path)) {
                    ScanFolder(entry.path, depth + 1);
                }
            } else if (IsSampleBankIndexFileName(entry.name)) {
                LoadBank(entry.path);
            }
        }
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: scan of the sample bank folder %s stopped: %s\n", folder.c_str(),
                     exception.what());
    } catch (...) {
        std::fprintf(stderr, "ERROR: scan of the sample bank folder %s stopped\n", folder.c_str());
    }
}

bool SampleBankManager::LoadBank(const std::string& path)
{
    std::unique_ptr<SampleBankFlat> bank = LoadVerifiedBank(path);
    if (bank == nullptr)
        return false;
    if (!bank->ArePcmFilesPresent()) {
        std::string missing;
        // Looks for the first absent file only to name it in the message. If none is absent, the
        // bank was refused for lacking content.
        for (int i = 0; i < bank->GetPcmFileCount() && missing.empty(); ++i) {
            if (!IsRegularFile(bank->GetPcmFilePath(i)))
                missing = bank->GetPcmFilePath(i);
        }
        if (missing.empty())
            std::fprintf(stderr, "ERROR: sample bank %s has no multisample or no sample; not loaded\n", path.c_str());
        else
            std::fprintf(stderr, "ERROR: sample bank %s lacks its PCM file %s; not loaded\n", path.c_str(),
                         missing.c_str());
        return false;
    }
    // The key is read before the move, because the order in which call arguments are initialised
    // is unspecified and `bank` could already be null.
    const std::int32_t key = bank->GetBankKey();
    AddBank(key, std::move(bank));
    return true;
}

std::unique_ptr<SampleBankFlat> SampleBankManager::LoadVerifiedBank(const std::string& path)
{
    std::optional<std::vector<std::uint8_t>> buffer = ReadSampleBankIndex(path, true);
    if (!buffer)
        return nullptr;
    return SampleBankFlat::Create(std::move(*buffer), path);
}

void SampleBankManager::AddBank(std::int32_t key, std::unique_ptr<SampleBankBase> bank)
{
    if (bank == nullptr)
        return;
    // The old entry leaves the map immediately even if its destruction is deferred, so the new
    // bank can take the key at once.
    if (mBanks.count(key) != 0)
        DeleteBank(key, {});
    mBanks[key] = std::move(bank);
}

void SampleBankManager::DeleteBank(std::int32_t key, std::function<void()> done)
{
    auto found = mBanks.find(key);
    if (found == mBanks.end()) {
        if (done)
            done();
        return;
    }
    // Ownership is taken out before the erase, which would otherwise destroy the bank while it may
    // still be sounding.
    std::unique_ptr<SampleBankBase> bank = std::move(found->second);
    mBanks.erase(found);

    Context* context = Context::sContext;
    SoundingPcmUsers* users = context != nullptr ? context->GetComponent<SoundingPcmUsers>() : nullptr;
    if (users != nullptr && users->IsPerformanceSounding()) {
        // std::function needs a copyable task; the bank goes with its last copy
        // at the latest.
        auto held = std::make_shared<std::unique_ptr<SampleBankBase>>(std::move(bank));
        ObjectTreeLock::WriteGuard tree(context->GetObjectTreeLock());
        // The reset empties the shared holder, so the bank dies when the task runs even if copies
        // of the task remain. An empty `done` is replaced by a function that does nothing, so the
        // completion can always be called.
        users->DeactivatePcmRunTaskAndReactivate([held] { held->reset(); },
                                                 done ? std::move(done) : std::function<void()>([] {}));
        return;
    }
    bank.reset();
    if (done)
        done();
}

void SampleBankManager::DeleteAllBanks()
{
    // Waits for a running preload query to finish. The mutex is not recursive, so nothing
    // destroyed here may call back into a function that locks it.
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& [key, bank] : mBanks)
        bank.reset();
    mBanks.clear();
}

void SampleBankManager::OpenAllPcmFiles(LoadProgressItem* progress, std::int64_t amount, std::atomic<bool>* cancel)
{
    // Clamps to the int range: -5 becomes 0 and 3,000,000,000 becomes 2,147,483,647.
    const int step = amount < 0 ? 0 : (amount > INT_MAX ? INT_MAX : static_cast<int>(amount));
    for (auto& [key, bank] : mBanks) {
        if (cancel != nullptr && *cancel)
            return;
        bank->OpenPcmFiles(progress, step, cancel);
    }
}

int SampleBankManager::GetTotalPcmFileCount() const
{
    int count = 0;
    for (const auto& [key, bank] : mBanks)
        count += bank->GetPcmFileCount();
    return count;
}

bool SampleBankManager::IsPreloadCollection(const SampleBankBase& bank)
{
    const SampleCollectionRegistry* registry = SampleCollectionRegistry::Get();
    if (registry == nullptr)
        return false;
    const ZarnUuid collection(bank.GetOwner(), bank.GetBankNumber(), ZarnUuid::kKindBankIndex,
                              ZarnUuid::kPositionBank);
    return registry->IsCollectionRegistered(collection) && registry->IsPreloadCollection(collection);
}

std::int64_t SampleBankManager::ReadPreloadImageLength(const SampleBankBase& bank)
{
    BinaryFileRead file;
    std::uint8_t bytes[4] = {};
    // Index -2 asks the bank for the path of its preload file.
    if (!file.Open(bank.GetPcmFilePath(-2)) || !file.Seek(SampleBankFlat::kPreloadLengthOffset) ||
        !file.Read(bytes, sizeof bytes))
        return 0;
    // The length is little-endian: bytes 0, 0, 16, 0 give 16 << 16 = 1,048,576. Widening before
    // the shift keeps a top byte of 128 or more from turning the result negative.
    return static_cast<std::int64_t>(bytes[0]) | static_cast<std::int64_t>(bytes[1]) << 8 |
           static_cast<std::int64_t>(bytes[2]) << 16 | static_cast<std::int64_t>(bytes[3]) << 24;
}

std::int64_t SampleBankManager::GetPreloadSize()
{
    std::lock_guard lock(mMutex);
    std::int64_t total = 0;
    for (const auto& [key, bank] : mBanks) {
        if (IsPreloadCollection(*bank) && !bank->IsSampleCachePreloaded())
            total += ReadPreloadImageLength(*bank);
    }
    return total;
}

void SampleBankManager::PreloadSampleCaches(LoadProgressItem* progress, std::atomic<bool>* cancel)
{
    std::lock_guard lock(mMutex);
    for (auto& [key, bank] : mBanks) {
        if (IsPreloadCollection(*bank) && !bank->IsSampleCachePreloaded()) {
            bank->PreloadSampleCache(progress, cancel);
            // Tested after the bank, so a flag set beforehand still lets the first eligible bank
            // receive the call, with `cancel` passed along.
            if (cancel != nullptr && *cancel)
                return;
        }
    }
}

ZarnUuid SampleBankManager::FindSampleBankUuid(const ZarnUuid& multisample) const
{
    if (multisample.IsMaker())
        return multisample;
    if (const SampleCollectionRegistry* registry = SampleCollectionRegistry::Get()) {
        ZarnUuid reference;
        if (registry->FindMultiSampleBankReference(multisample, reference))
            return reference;
    }
    ZarnUuid::Bytes vendor{};
    vendor[0] = 'Z';
    vendor[1] = 'a';
    vendor[2] = 'r';
    vendor[3] = 'n';
    return ZarnUuid(vendor);
}

// Reads the length from disk on every call, whether or not the collection is marked for
// preloading.
std::int64_t SampleBankManager::GetSampleCacheSize(const ZarnUuid& multisample) const
{
    const ZarnUuid bankUuid = FindSampleBankUuid(multisample);
    // The vendor code and zeros name no bank (not bank 0 of the maker).
    if (bankUuid.GetKind() != ZarnUuid::kKindMultiSample)
        return 0;
    const SampleBankBase* bank = FindBank(GetSampleBankKey(bankUuid.GetOwner(), bankUuid.GetBankNumber()));
    return bank != nullptr ? ReadPreloadImageLength(*bank) : 0;
}

// The map keeps ownership; the pointer is valid only until the bank is deleted or replaced.
SampleBankBase* SampleBankManager::FindBank(std::int32_t key) const
{
    auto found = mBanks.find(key);
    return found != mBanks.end() ? found->second.get() : nullptr;
}

} // namespace Quorvane
