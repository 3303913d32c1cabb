/*
 * Keeps mCollections, a table of sample collections with their names, sizes and preload flags.
 * ScanCollections turns folder names into UUIDs and hands them to RegisterCollection, which
 * gathers what the database and the collection's folder hold and writes one entry. A collection
 * added later takes the same registration, is announced, and then has its sample cache loaded, as
 * a background task when that service exists. mCollectionMutex guards the table; database, disk
 * and bank work is done outside the lock, and readers get copies.
 */
#include "Database/SoundLibrary.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <system_error>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/SoundDatabase.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Byte offset of the preload size in a collection's sample cache file.
constexpr std::streamoff kCacheRamSizeOffset = 60;
// The shortest collection folder name the scan takes ("NN-M").
constexpr std::size_t kMinimumFolderNameLength = 4;

const char* VendorNameOfBankKind(std::uint8_t kind)
{
    switch (kind) {
    case 0:
        return "Zarn";
    case 1:
        return "QEL";
    case 2:
        return "User";
    default:
        return "Unknown";
    }
}

// The 32-bit little-endian value at the cache file's RAM size offset; 0 when
// the file cannot be read that far.
std::uint64_t ReadCacheRamSize(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[4] = {};
    // Four bytes are read from offset 60, so a file shorter than 64 bytes fails here and counts as
    // 0.
    if (!file.seekg(kCacheRamSizeOffset) || !file.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return 0;
    // Each byte is widened before its shift, so a top byte of 0x80 or more cannot reach the sign
    // bit of an int. The bytes 00 00 10 00 give 0x100000, which is 1048576.
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
           std::uint64_t{bytes[3]} << 24;
}

Uuid::Bytes VendorBytes()
{
    Uuid::Bytes bytes{};
    bytes[0] = 'Z';
    bytes[1] = 'a';
    bytes[2] = 'r';
    bytes[3] = 'n';
    return bytes;
}

} // namespace

void SoundLibrary::ScanCollections()
{
    const std::filesystem::path sample = GetCollectionsFolder() / "Sample";
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // A missing or unreadable folder sets the error and ends the loop, which leaves nothing to
    // register.
    for (std::filesystem::directory_iterator it(sample, error), end; !error && it != end; it.increment(error)) {
        // A separate error code, so that one entry whose type cannot be read does not end the
        // whole listing.
        std::error_code typeError;
        if (it->is_directory(typeError))
            folders.push_back(it->path());
    }
    // Directory order is the file system's: by name, for a stable order.
    std::sort(folders.begin(), folders.end());
    for (const std::filesystem::path& folder : folders) {
        if (folder.filename().string().size() < kMinimumFolderNameLength)
            continue;
        const Uuid::Bytes vendor = VendorBytes();
        std::string bytes(vendor.begin(), vendor.end());
        if (!CollectionUuidFromFolderName(folder, bytes))
            continue;
        RegisterCollection(Uuid::FromBuffer(bytes));
    }
}

void SoundLibrary::RegisterCollection(const Uuid& collection)
{
    const Uuid::Bytes& bytes = collection.GetBytes();
    // The name of the collection's first multisample record.
    std::string name;
    if (mDatabase != nullptr) {
        Uuid::Bytes first = bytes;
        // With byte 9 set to 2 and the last four bytes cleared, the UUID is that of the first
        // multisample; bytes 10 and 11 stay those of the collection.
        first[9] = 2;
        std::fill(first.begin() + 12, first.end(), 0);
        // A failed query is only logged: the collection is still registered, with an empty name.
        try {
            mDatabase->SelectTextWhere(Db::COLUMN_UUID, UuidToBase64Text(Uuid(first)), Db::COLUMN_COLLECTION_NAME, name);
        } catch (const Poco::Exception& e) {
            std::cerr << "ERROR: the name of collection " << collection.ToString()
                      << " could not be read: " << e.displayText() << std::endl;
        }
    }

    // The cache file's name ends with the last three groups of its UUID.
    Uuid::Bytes cache = VendorBytes();
    cache[9] = 4;
    cache[10] = bytes[10];
    cache[11] = bytes[11];
    cache[12] = 0xFE;
    cache[13] = cache[14] = cache[15] = 0xFF;
    // In the 8-4-4-4-12 text form, position 13 is the hyphen before the third group. The suffix
    // therefore covers bytes 6 to 15 only, and the kind in byte 4 need not match: with bytes 10
    // and 11 equal to 00 and 05 it ends in 0005 followed by FE FF FF FF.
    const std::string cacheSuffix = Uuid(cache).ToString().substr(13);

    bool hasCache = false;
    std::uint64_t ramSize = 0;
    std::uint64_t storageSize = 0;
    const std::filesystem::path folder = GetCollectionFolderPath(GetCollectionsFolder(), collection.ToBuffer());
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code fileError;
        if (it->is_directory(fileError))
            continue;
        const std::string text = it->path().string();
        if (text.size() >= cacheSuffix.size() && text.compare(text.size() - cacheSuffix.size(), cacheSuffix.size(), cacheSuffix) == 0) {
            hasCache = true;
            ramSize = ReadCacheRamSize(it->path());
        }
        // Every file directly in the folder counts, the cache file included; one whose size cannot
        // be read adds nothing.
        const std::uintmax_t size = it->file_size(fileError);
        if (!fileError)
            storageSize += size;
    }

    // Locked only now that the slow queries are done. Registering a known collection again
    // refreshes its entry in place.
    std::lock_guard lock(mCollectionMutex);
    CollectionEntry& entry = mCollections[collection];
    entry.name = name;
    entry.vendorName = VendorNameOfBankKind(bytes[4]);
    entry.preload = hasCache;
    // Without a cache file the entry keeps the ramSize it already had.
    if (hasCache)
        entry.ramSize = ramSize;
    entry.storageSize = storageSize;
}

void SoundLibrary::AddSampleCollectionAndPreloadSampleCache(const Uuid& collection)
{
    RegisterCollection(collection);
    CollectionEntry entry;
    GetCollection(collection, entry);
    NotifyCollectionsAdded(CollectionNameMap{{collection, entry.name}});
    if (!entry.preload)
        return;
    const SoundLibraryServices services = GetServices();
    // The task carries only the UUID and no library pointer; RunPreloadTask looks the library up
    // when it runs and does nothing if there is none.
    if (services.backgroundTasks != nullptr)
        services.backgroundTasks->PostBackgroundTask([collection]() { RunPreloadTask(collection); });
    else
        PreloadCollection(collection);
}

void SoundLibrary::RunPreloadTask(const Uuid& collection)
{
    if (SoundLibrary* library = GetInstanceIfCreated())
        library->PreloadCollection(collection);
}

void SoundLibrary::PreloadCollection(const Uuid& collection)
{
    const SoundLibraryServices services = GetServices();
    SoundLibraryBanks::Bank bank;
    if (services.banks == nullptr || !services.banks->FindBank(collection, bank))
        return;
    CollectionEntry entry;
    GetCollection(collection, entry);
    std::unique_ptr<GlobalProgressItem> progress;
    if (Context::sContext != nullptr)
        progress = std::make_unique<GlobalProgressItem>("Loading Sound Data", static_cast<std::int64_t>(entry.ramSize));
    std::atomic<bool> cancel = false;
    services.banks->PreloadSampleCache(collection, progress.get(), &cancel);
    if (services.soundingTracks != nullptr) {
        if (Context::sContext != nullptr) {
            // With a context, the tracks are reactivated under the object tree's write lock;
            // without one there is no tree to lock.
            ObjectTreeLock::WriteGuard tree(Context::sContext->GetObjectTreeLock());
            services.soundingTracks->DeactivatePcmAndReactivate();
        } else {
            services.soundingTracks->DeactivatePcmAndReactivate();
        }
    }
}

void SoundLibrary::UpdateCollectionPreloadSizes()
{
    std::vector<Uuid> collections;
    {
        // The UUIDs are copied out so that the banks are asked for their sizes without holding the
        // mutex.
        std::lock_guard lock(mCollectionMutex);
        for (const auto& [uuid, entry] : mCollections)
            collections.push_back(uuid);
    }
    SoundLibraryBanks* banks = GetServices().banks;
    std::vector<std::uint64_t> sizes;
    for (const Uuid& uuid : collections)
        sizes.push_back(banks != nullptr ? banks->GetPreloadSize(uuid) : 0);
    std::lock_guard lock(mCollectionMutex);
    for (std::size_t i = 0; i < collections.size(); ++i) {
        // Looked up again, since an entry may have gone while the mutex was free.
        const auto found = mCollections.find(collections[i]);
        if (found != mCollections.end())
            found->second.ramSize = sizes[i];
    }
}

SoundLibrary::CollectionMap SoundLibrary::GetCollections() const
{
    std::lock_guard lock(mCollectionMutex);
    return mCollections;
}

// Leaves the caller's entry untouched when the collection is unknown.
bool SoundLibrary::GetCollection(const Uuid& collection, CollectionEntry& entry) const
{
    std::lock_guard lock(mCollectionMutex);
    const auto found = mCollections.find(collection);
    if (found == mCollections.end())
        return false;
    entry = found->second;
    return true;
}

Uuid SoundLibrary::FindCollectionUuidByName(const std::string& name) const
{
    std::lock_guard lock(mCollectionMutex);
    // Names need not be unique: the first match in the map's order wins, and no match gives a
    // default Uuid.
    for (const auto& [uuid, entry] : mCollections) {
        if (entry.name == name)
            return uuid;
    }
    return Uuid();
}

} // namespace Quorvane
