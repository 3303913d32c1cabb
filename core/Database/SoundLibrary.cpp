/*
 * Creates, opens and tears down the process's one sound library, finds its stored files, and keeps
 * its collections' preload flags in step with a preferences file. Opening runs in a fixed order:
 * data folders, database, collection scan, preferences, colour repair, then the DatabaseOpened
 * notice. Each later step relies on an earlier one, since recalled flags land only on scanned
 * collections. Flag changes are made under the collection lock and told to listeners after its
 * release. The nested Registry answers the sample-data layer from the same collection map and
 * database.
 */
#include "Database/SoundLibrary.h"

#include <atomic>

#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/SQLiteSession.h"
#include "Database/SelectorSoundLibrary.h"
#include "Database/SoundDatabase.h"
#include "Database/StagedFileRecovery.h"
#include "Database/UuidText.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/ArenaMessageReader.h"
#include "Storage/BinaryFileRead.h"
#include "System/Md5.h"
#include "Storage/StoredFile.h"
#include "System/FileSystem.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Recursive, so that a GetInstance call made on the same thread from inside the construction gets
// through the lock and reaches the sConstructing test instead of blocking on itself.
std::recursive_mutex sInstanceMutex;
std::atomic<SoundLibrary*> sInstance{nullptr};
// Plain bool: it is read and written only with sInstanceMutex held.
bool sConstructing = false;

// A progress item of the calling thread's engine context; none without one.
std::unique_ptr<GlobalProgressItem> MakeProgressItem(const char* name, std::int64_t total)
{
    // Callers must test the result before using it, because work on a thread without a context
    // goes on without a progress display.
    if (Context::sContext == nullptr)
        return nullptr;
    return std::make_unique<GlobalProgressItem>(name, total);
}

// The path made absolute, links followed and "." and ".." applied as far as
// it exists, the rest normalised lexically.
std::filesystem::path ResolvePath(const std::filesystem::path& path)
{
    // Neither failure is reported: when the path cannot be made absolute it is used as given, and
    // when links cannot be followed only the lexical clean-up is applied, so a link then stays in
    // the result.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        return absolute.lexically_normal();
    return resolved.lexically_normal();
}

} // namespace

// ----- The singleton. -----

SoundLibrary* SoundLibrary::GetInstance()
{
    // Fast path without the lock. The acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished construction.
    SoundLibrary* library = sInstance.load(std::memory_order_acquire);
    if (library != nullptr)
        return library;
    std::lock_guard lock(sInstanceMutex);
    // Asked again under the lock, because another thread may have created the library between the
    // first load and the lock. In a nested request the pointer is still null, and that null is
    // what the caller gets.
    library = sInstance.load(std::memory_order_relaxed);
    if (library != nullptr || sConstructing)
        return library;
    sConstructing = true;
    try {
        library = new SoundLibrary;
    } catch (...) {
        // Without this reset a constructor that throws would leave the flag set, and every later
        // call would return null instead of trying again.
        sConstructing = false;
        throw;
    }
    sConstructing = false;
    sInstance.store(library, std::memory_order_release);
    SampleCollectionRegistry::Install(&library->mRegistry);
    // The lambda looks the database up whenever it is called, so it follows a ReopenDatabase that
    // puts another object in place; a pointer captured here would dangle after that.
    SelectorSoundLibrary::Attach(library, [library]() { return library->GetDatabase(); });
    return library;
}

SoundLibrary* SoundLibrary::GetInstanceIfCreated()
{
    return sInstance.load(std::memory_order_acquire);
}

void SoundLibrary::DeleteInstance()
{
    SoundLibrary* library = nullptr;
    {
        std::lock_guard lock(sInstanceMutex);
        library = sInstance.load();
    }
    // Deleted outside the block above; the destructor takes sInstanceMutex itself to clear
    // sInstance.
    delete library;
}

void SoundLibrary::AddListenerWhenCreated(Listener* listener)
{
    SelectorSoundLibrary::Join(listener);
}

void SoundLibrary::RemoveListenerWhenCreated(Listener* listener)
{
    SelectorSoundLibrary::Leave(listener);
}

SoundLibrary::SoundLibrary() = default;

std::uint64_t SoundLibrary::NextDatabaseSerial()
{
    static std::atomic<std::uint64_t> next{0};
    // The counter starts at 0 and the result is one more, so the first opening gets 1 and 0 stays
    // free to mean that nothing was opened yet.
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

SoundLibrary::~SoundLibrary()
{
    // The ways in from outside are closed first: the selector, the instance pointer and the
    // registry, which is a member and dies with this object. Only then does the database go.
    SelectorSoundLibrary::Detach(this);
    {
        std::lock_guard lock(sInstanceMutex);
        if (sInstance.load() == this)
            sInstance.store(nullptr);
    }
    if (SampleCollectionRegistry::Get() == &mRegistry)
        SampleCollectionRegistry::Install(nullptr);
    mDatabase.reset();
    // The base tells SoundLibraryDeleted.
}

void SoundLibrary::InstallServices(const SoundLibraryServices& services)
{
    std::lock_guard lock(mServicesMutex);
    mServices = services;
}

SoundLibraryServices SoundLibrary::GetServices() const
{
    std::lock_guard lock(mServicesMutex);
    // Returns a copy, so the caller can use the services without holding mServicesMutex.
    return mServices;
}

// ----- Opening. -----

bool SoundLibrary::OpenDatabase()
{
    // The old database goes first, so a failure further down leaves the library with none rather
    // than with the previous one.
    mDatabase.reset();
    CreateDataFolders();
    if (!ReopenDatabase(false))
        return false;
    // The scan has to come before the preferences: Recall passes over collections that are not in
    // the map, so with an empty map every stored flag would be lost. A failed read of the
    // preferences does not fail the opening.
    ScanCollections();
    ReadPreferences();
    RepairColors();
    NotifyListeners(&Listener::DatabaseOpened);
    return true;
}

void SoundLibrary::CreateDataFolders()
{
    const std::filesystem::path data = GetDataFolder();
    for (int i = 0; i < 256; ++i) {
        // Two hexadecimal digits and the terminator: 0 gives "00", 10 gives "0A" and 255 gives
        // "FF". The first folder that cannot be made ends the loop, and OpenDatabase still goes on
        // to open the database.
        char name[3];
        std::snprintf(name, sizeof name, "%02X", i);
        std::error_code error;
        std::filesystem::create_directories(data / name, error);
        if (error) {
            std::cerr << "ERROR: the data folder " << (data / name).string() << " could not be made: "
                      << error.message() << std::endl;
            return;
        }
    }
}

bool SoundLibrary::ReopenDatabase(bool dropTable)
{
    // The new object stays local until it is open and recovery has run, so mDatabase never points
    // to a half-opened one. Whichever way this fails, mDatabase is left null.
    auto database = std::make_unique<SoundDatabase>(kTableName);
    const std::filesystem::path file = GetDatabaseFile();
    std::error_code status;
    if (std::filesystem::exists(file, status) && !std::filesystem::is_regular_file(file, status)) {
        std::cerr << "ERROR: the sound database " << file.string() << " is not a file" << std::endl;
        mDatabase.reset();
        return false;
    }
    try {
        std::error_code ignored;
        std::filesystem::create_directories(GetDatabaseFolder(), ignored);
        // The old object lets go of its connection as it goes.
        mDatabase.reset();
        database->Open(GetDatabaseFile().string(), dropTable, true);
        // Leftover staged files are only reported; the opening still succeeds.
        if (!RecoverStagedFiles(*database))
            std::cerr << "ERROR: files staged by an interrupted write could not all be cleaned up" << std::endl;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the sound database " << GetDatabaseFile().string()
                  << " could not be opened: " << e.displayText() << std::endl;
        return false;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the sound database " << GetDatabaseFile().string()
                  << " could not be opened: " << e.what() << std::endl;
        return false;
    }
    mDatabase = std::move(database);
    // Set after the new object is in place, and only on success, so a failed reopening leaves the
    // previous number standing although mDatabase is null.
    mDatabaseSerial.store(NextDatabaseSerial(), std::memory_order_release);
    return true;
}

void SoundLibrary::RepairColors()
{
    try {
        std::vector<std::int64_t> colors;
        // Works by distinct value rather than by row, so each negative colour costs one lookup of
        // its rows and one update for all of them.
        mDatabase->SelectDistinctIntegers(Db::COLUMN_COLOR, colors);
        for (const std::int64_t color : colors) {
            if (color >= 0)
                continue;
            SparseSet<long> ids;
            mDatabase->SelectRowIdsWhereEquals(ids, Db::COLUMN_COLOR, color);
            Record example;
            // Keeps the low 32 bits, which turns a sign-extended value back into its unsigned
            // form: -16777216 becomes 0xFF000000, that is 4278190080.
            example.mutable_info()->set_color_ahsv(static_cast<std::uint32_t>(color & 0xFFFFFFFF));
            UpdateMetadata(ids, ColumnSet{Db::COLUMN_COLOR}, example);
        }
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the colours of the sound database could not be checked: " << e.displayText()
                  << std::endl;
    }
}

SoundDatabase* SoundLibrary::RequireDatabase(const char* operation)
{
    if (mDatabase == nullptr)
        std::cerr << "ERROR: " << operation << ": the sound library has no open database" << std::endl;
    return mDatabase.get();
}

// ----- Paths. -----

std::filesystem::path SoundLibrary::GetInternalRoot() const
{
    return std::filesystem::path(FileSystem::GetInstance()->GetRootPath()) / "Internal";
}

bool SoundLibrary::IsInInternalRoot(const std::filesystem::path& path) const
{
    if (path.empty())
        return false;
    // Both sides are resolved the same way, otherwise a link or a ".." in either could hide a
    // match. Comparing whole components keeps "/data/Internal2" out of "/data/Internal", which a
    // plain text prefix would let in. The root itself counts as inside, since the loop then ends
    // with no mismatch.
    const std::filesystem::path root = ResolvePath(GetInternalRoot());
    const std::filesystem::path resolved = ResolvePath(path);
    auto rootPart = root.begin();
    auto pathPart = resolved.begin();
    for (; rootPart != root.end(); ++rootPart, ++pathPart) {
        // A trailing separator gives an empty last component.
        if (rootPart->empty())
            continue;
        if (pathPart == resolved.end() || *pathPart != *rootPart)
            return false;
    }
    return true;
}

bool SoundLibrary::IsMakerContentUuid(const Uuid& uuid)
{
    const Uuid::Bytes& b = uuid.GetBytes();
    if (!IsMakerUuid(uuid))
        return false;
    const bool bankPosition = b[12] == 0xFF && b[13] == 0xFF && b[14] == 0xFF && b[15] == 0xFF;
    return bankPosition || b[9] == 4;
}

std::filesystem::path SoundLibrary::FindStoredObject(const Uuid& uuid) const
{
    // The UUID alone picks the folder; whether a file exists there is not tested here.
    if (IsMakerContentUuid(uuid))
        return GetCollectionFilePathForUuid(GetCollectionsFolder(), uuid.ToBuffer());
    return GetDataFilePathForUuid(GetDataFolder(), uuid);
}

bool SoundLibrary::IsDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    const bool directory = std::filesystem::is_directory(path, error);
    return !error && directory;
}

// ----- Files. -----

bool SoundLibrary::ComputeFileDigest(const std::filesystem::path& path, Digest& digest)
{
    try {
        BinaryFileRead file;
        if (!file.Open(path.string()))
            return false;
        const std::int64_t size = file.GetSize();
        std::unique_ptr<GlobalProgressItem> progress;
        if (size > kProgressThreshold)
            progress = MakeProgressItem("Checking files", size);
        std::vector<unsigned char> buffer(kDigestChunkSize);
        Md5 md5;
        // The size is taken once and counted down. A file of 300000 bytes is read as 131072,
        // 131072 and 37856 bytes, and shows progress because it exceeds 100000. An empty file
        // skips the loop and yields the digest of no data.
        std::int64_t left = size;
        while (left > 0) {
            const std::size_t count =
                left < static_cast<std::int64_t>(kDigestChunkSize) ? static_cast<std::size_t>(left) : kDigestChunkSize;
            if (!file.Read(buffer.data(), count))
                return false;
            md5.Update(buffer.data(), count);
            left -= static_cast<std::int64_t>(count);
            if (progress)
                progress->AddProgress(static_cast<std::int64_t>(count));
        }
        unsigned char result[Md5::kDigestSize];
        md5.Final(result);
        std::copy(std::begin(result), std::end(result), digest.begin());
        return true;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the digest of " << path.string() << " failed: " << e.what() << std::endl;
        return false;
    }
}

void SoundLibrary::SynchronizeWithProgress()
{
    std::unique_ptr<GlobalProgressItem> progress = MakeProgressItem("Finalizing", 1);
    FileSystem::GetInstance()->Synchronize();
    if (progress)
        progress->SetProgress(1);
}

// ----- Preload flags and preferences. -----

bool SoundLibrary::ApplyPreloadFlag(const Uuid& collection, bool preload)
{
    std::lock_guard lock(mCollectionMutex);
    const auto found = mCollections.find(collection);
    // False covers both an unknown collection and a flag that already has the value, so the caller
    // tells listeners of real changes only. Telling is left to the caller because the mutex is not
    // recursive: a listener that asked for the collections under this lock would deadlock.
    if (found == mCollections.end() || found->second.preload == preload)
        return false;
    found->second.preload = preload;
    return true;
}

bool SoundLibrary::SetCollectionPreloadFlag(const Uuid& collection, bool preload)
{
    if (ApplyPreloadFlag(collection, preload))
        NotifyListeners(&Listener::CollectionPreloadChanged, collection, preload);
    return true;
}

bool SoundLibrary::SetCollectionPreload(const Uuid& collection, bool preload)
{
    SetCollectionPreloadFlag(collection, preload);
    // While a recall is applying stored flags the file is not written back. Otherwise it is
    // written even if the flag did not change.
    if (mRecalling.load())
        return true;
    return WritePreferences();
}

bool SoundLibrary::WritePreferences()
{
    Preferences preferences;
    // Store takes and releases the collection lock itself, so the lock is not held during the file
    // write.
    Store(preferences);
    const std::filesystem::path path = GetPreferencesFile();
    if (!WriteMessageToFile(path, preferences, kPreferencesTypeName, kPreferencesVersion, nullptr, true)) {
        std::cerr << "ERROR: the sound library's preferences " << path.string() << " could not be written"
                  << std::endl;
        return false;
    }
    return true;
}

bool SoundLibrary::ReadPreferences()
{
    std::string bytes;
    const std::filesystem::path path = GetPreferencesFile();
    std::error_code error;
    // A missing file returns false without an error line; a file that exists but cannot be read or
    // parsed prints one.
    if (!std::filesystem::exists(path, error))
        return false;
    if (!StoredFile::ReadFileBytes(path, bytes)) {
        std::cerr << "ERROR: the sound library's preferences " << path.string() << " could not be read" << std::endl;
        return false;
    }
    const StoredFile::Expected expected{kPreferencesTypeName, kPreferencesVersion};
    const bool read = StoredFile::Parse(bytes, expected,
        [this](std::string_view message) {
            return ArenaMessageReader::Read<Preferences>(message, [this](const Preferences& preferences) {
                // Flags are applied inside the parse callback, while the message is at hand.
                Recall(preferences);
                return true;
            });
        },
        nullptr);
    if (!read)
        std::cerr << "ERROR: the sound library's preferences " << path.string() << " do not read" << std::endl;
    return read;
}

void SoundLibrary::Store(Preferences& preferences) const
{
    std::lock_guard lock(mCollectionMutex);
    // Entries with a false flag are written too. Recall touches only the collections listed, so
    // one left out would keep the flag it got from the scan.
    for (const auto& [uuid, entry] : mCollections) {
        ZarnProtocolMessage::SoundLibraryPreferences::PreloadCollection* item = preferences.add_preload_collection();
        item->set_uuid(uuid.ToBuffer());
        item->set_preload(entry.preload);
    }
}

void SoundLibrary::Recall(const Preferences& preferences)
{
    // Changes are gathered under the lock and told after it is released, in the order of the file.
    // Entries whose UUID does not convert, unknown collections and unchanged flags add nothing.
    std::vector<std::pair<Uuid, bool>> changes;
    {
        std::lock_guard lock(mCollectionMutex);
        mRecalling.store(true);
        for (const auto& item : preferences.preload_collection()) {
            Uuid uuid;
            if (!UuidFromBuffer(item.uuid(), uuid))
                continue;
            const auto found = mCollections.find(uuid);
            if (found == mCollections.end() || found->second.preload == item.preload())
                continue;
            found->second.preload = item.preload();
            changes.emplace_back(uuid, item.preload());
        }
        mRecalling.store(false);
    }
    for (const auto& [uuid, preload] : changes)
        NotifyListeners(&Listener::CollectionPreloadChanged, uuid, preload);
}

// ----- Notifications. -----

void SoundLibrary::NotifySoundsAdded(const SparseSet<long>& ids)
{
    // Listeners are handed a copy of the set, not the caller's own object; the other notices below
    // do the same.
    if (!ids.IsEmpty())
        NotifyListeners(&Listener::SoundsAdded, SparseSet<long>(ids));
}

void SoundLibrary::NotifySoundsRemoved(const SparseSet<long>& ids)
{
    if (!ids.IsEmpty())
        NotifyListeners(&Listener::SoundsRemoved, SparseSet<long>(ids));
}

void SoundLibrary::NotifySoundsChanged(const SparseSet<long>& ids)
{
    if (!ids.IsEmpty())
        NotifyListeners(&Listener::SoundsChanged, SparseSet<long>(ids));
}

void SoundLibrary::NotifySoundsAddedAndChanged(const SparseSet<long>& added, const SparseSet<long>& changed)
{
    // Two separate notices, additions first; either is dropped when its set is empty.
    NotifySoundsAdded(added);
    NotifySoundsChanged(changed);
}

void SoundLibrary::NotifyCollectionsAdded(const CollectionNameMap& collections)
{
    if (!collections.empty())
        NotifyListeners(&Listener::CollectionsAdded, CollectionNameMap(collections));
}

void SoundLibrary::NotifyCollectionsRemoved(const CollectionNameMap& collections)
{
    if (!collections.empty())
        NotifyListeners(&Listener::CollectionsRemoved, CollectionNameMap(collections));
}

// ----- The sample-data layer's questions. -----

bool SoundLibrary::Registry::IsCollectionRegistered(const ZarnUuid& collection) const
{
    CollectionEntry entry;
    return mLibrary.GetCollection(Uuid(collection.GetBytes()), entry);
}

bool SoundLibrary::Registry::IsPreloadCollection(const ZarnUuid& collection) const
{
    CollectionEntry entry;
    // The entry is a copy taken under the collection lock, so the flag is read without holding it.
    // An unknown collection answers false.
    return mLibrary.GetCollection(Uuid(collection.GetBytes()), entry) && entry.preload;
}

bool SoundLibrary::Registry::FindMultiSampleBankReference(const ZarnUuid& multisample, ZarnUuid& bankReference) const
{
    SoundDatabase* database = mLibrary.mDatabase.get();
    if (database == nullptr)
        return false;
    try {
        Record record;
        if (!database->SelectRecordsWhereText(Db::COLUMN_UUID, UuidToBase64Text(Uuid(multisample.GetBytes())), record))
            return false;
        // Exactly one reference of full UUID length is accepted; with none, with several or with
        // another length there is no single bank to name. bankReference is written only on
        // success.
        if (record.info().reference_uuid_size() != 1 || record.info().reference_uuid(0).size() != ZarnUuid::kSize)
            return false;
        ZarnUuid::Bytes bytes{};
        const std::string& reference = record.info().reference_uuid(0);
        std::copy(reference.begin(), reference.end(), bytes.begin());
        bankReference = ZarnUuid(bytes);
        return true;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the bank reference of multisample " << multisample.ToString()
                  << " could not be read: " << e.displayText() << std::endl;
        return false;
    }
}

// ----- Not built yet. -----

bool SoundLibrary::NotBuiltYet(const char* operation)
{
    std::cerr << "ERROR: the sound library cannot " << operation << " yet" << std::endl;
    // Always false, so an operation can return this result directly as its own failure.
    return false;
}

} // namespace Quorvane
