#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Bank/PCM/SampleCollectionRegistry.h"
#include "Database/CurrentPerformanceParking.h"
#include "Database/ImportOptions.h"
#include "Database/SoundLibraryBase.h"
#include "Database/SoundLibraryPreferences.pb.h"
#include "Database/SoundLibraryServices.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

class ChangeSet;
class GlobalProgressItem;
class SampleBankFlat;
class SoundDatabase;
struct ImportContext;

// The instrument's sound library: the one owner of the sound database
// ("Internal/Database/quorvane.db"), of the stored files behind its rows and
// of the sample collections' entries and preload flags.
//
// A process-wide singleton created by GetInstance on first use, never during
// static initialisation: objects built before main register their listeners
// with AddListenerWhenCreated, and every library created later takes them
// in. A new library holds no database; OpenDatabase makes it usable.
//
// Threads: the operations run on their caller's thread; the preload of a
// collection added at run time runs on "Engine BG Task". One lock of the
// library (the collection lock) guards the collection map and the
// preferences; it is never held while listeners are called or while the
// services are asked.
class SoundLibrary final : public SoundLibraryBase, public DeletedAtShutdown {
public:
    using Preferences = ZarnProtocolMessage::SoundLibraryPreferences;
    using Digest = std::array<std::uint8_t, 16>;

    struct CollectionEntry {
        std::string name;
        // "Zarn", "QEL", "User" or "Unknown".
        std::string vendorName;
        // Bytes of the collection's files.
        std::uint64_t storageSize = 0;
        // Bytes a preload of the collection's samples loads.
        std::uint64_t ramSize = 0;
        bool preload = false;
    };
    using CollectionMap = std::map<Uuid, CollectionEntry>;
    using UuidGenerator = std::function<Uuid()>;

    static constexpr const char* kTableName = "SoundDatabase";
    static constexpr const char* kPreferencesFileName = "SoundLibrary.preferences";
    static constexpr const char* kPreferencesTypeName = "SoundLibraryPreferences";
    static constexpr int kPreferencesVersion = 0;
    // Files are digested in chunks of this many bytes; files larger than
    // the threshold show a "Checking files" progress item.
    static constexpr std::size_t kDigestChunkSize = 131072;
    static constexpr std::int64_t kProgressThreshold = 100000;

    // ----- The singleton. -----

    // The library, created on first use; null while it is being constructed
    // (a nested request). Any thread.
    static SoundLibrary* GetInstance();
    // The library when one exists; never creates one.
    static SoundLibrary* GetInstanceIfCreated();
    // Deletes the library when one exists (before the shutdown, for a
    // restart of the engine context).
    static void DeleteInstance();
    // Joins the listener to the library that exists now and to every library
    // created later, until RemoveListenerWhenCreated. Safe during static
    // initialisation: it creates no library. A null listener is ignored.
    static void AddListenerWhenCreated(Listener* listener);
    // Leaves that registry and the existing library's listener list.
    static void RemoveListenerWhenCreated(Listener* listener);

    // The services of the layers above (see SoundLibraryServices): replaces
    // every entry. Any thread.
    void InstallServices(const SoundLibraryServices& services);
    SoundLibraryServices GetServices() const;

    // ----- Opening. -----

    // Makes the database object anew, sets the paths, creates the data
    // subfolders, opens the database file (completing or removing what an
    // interrupted write left staged), scans the collections, reads the
    // preferences and repairs negative colours; then tells the listeners
    // DatabaseOpened. False, with an "ERROR: " line, when the database file
    // could not be opened; the library then holds no database (and tells
    // nobody).
    bool OpenDatabase();
    // Opens the database file again (the table dropped and made anew with
    // `dropTable`). False, with an "ERROR: " line, when it does not open.
    bool ReopenDatabase(bool dropTable);
    // Null until OpenDatabase succeeded.
    SoundDatabase* GetDatabase() { return mDatabase.get(); }
    // A number that tells one opened database from every other of the
    // process, also from a later one at the same address: a library made
    // anew or opened again never repeats it. 0 before the first opening.
    std::uint64_t GetDatabaseSerial() const { return mDatabaseSerial.load(std::memory_order_acquire); }

    // ----- Paths. The internal root follows the file system's data root. -----

    std::filesystem::path GetInternalRoot() const;
    std::filesystem::path GetDatabaseFolder() const { return GetInternalRoot() / "Database"; }
    std::filesystem::path GetDataFolder() const { return GetDatabaseFolder() / "Data"; }
    std::filesystem::path GetDatabaseFile() const { return GetDatabaseFolder() / "quorvane.db"; }
    std::filesystem::path GetCollectionsFolder() const { return GetInternalRoot() / "Collections"; }
    std::filesystem::path GetPreferencesFile() const { return GetInternalRoot() / kPreferencesFileName; }

    // Whether the path lies in the internal root (or is it): both resolved
    // (links followed, "." and ".." applied) and compared component by
    // component.
    bool IsInInternalRoot(const std::filesystem::path& path) const;
    // The stored file of the object with the UUID: the collections folder /
    // kind / group / UUID text for the maker's content (IsMakerContentUuid),
    // else the data folder / bucket / UUID text.
    std::filesystem::path FindStoredObject(const Uuid& uuid) const;
    // The maker's content as stored files know it: "Zarn" in bytes 0 to 3,
    // bytes 6 and 7 zero, and bytes 12 to 15 all 0xFF or byte 9 equal to 4.
    static bool IsMakerContentUuid(const Uuid& uuid);
    // False also when the test fails.
    static bool IsDirectory(const std::filesystem::path& path);

    // ----- Files. -----

    // The MD5 digest of the whole file, read in kDigestChunkSize chunks,
    // with a "Checking files" progress item for files larger than
    // kProgressThreshold when the thread has an engine context. `digest` is
    // written only after a complete read; false, with it unchanged, when the
    // file does not open, reads short or fails.
    bool ComputeFileDigest(const std::filesystem::path& path, Digest& digest);
    // Flushes the file system under a "Finalizing" progress item (none
    // without an engine context on the thread).
    void SynchronizeWithProgress();

    // ----- Collections and preloading. -----

    // Registers every collection folder under the collections folder's
    // "Sample" (names "NN-MMMM", hexadecimal; shorter names are skipped).
    void ScanCollections();
    // Creates or refreshes the collection's entry: its name from the
    // database, its sizes and preload flag from its folder.
    void RegisterCollection(const Uuid& collection);
    // RegisterCollection, CollectionsAdded, and the preload task when the
    // collection's flag is set (on "Engine BG Task"; on the caller's thread
    // without that service).
    void AddSampleCollectionAndPreloadSampleCache(const Uuid& collection);
    // Every entry's RAM size from the banks (0 without a bank).
    void UpdateCollectionPreloadSizes();

    // Copies taken under the collection lock.
    CollectionMap GetCollections() const;
    bool GetCollection(const Uuid& collection, CollectionEntry& entry) const;
    // The first collection (in UUID order) whose name equals `name`
    // exactly; the null UUID when none has it.
    Uuid FindCollectionUuidByName(const std::string& name) const;

    // Changes a known collection's flag and tells CollectionPreloadChanged;
    // nothing for an unknown collection or an unchanged flag. Always true.
    bool SetCollectionPreloadFlag(const Uuid& collection, bool preload);
    // SetCollectionPreloadFlag, then (unless recalling) writes the
    // preferences file. False, with an "ERROR: " line, when it could not be
    // written.
    bool SetCollectionPreload(const Uuid& collection, bool preload) override;
    // Replaces the preferences file atomically with the entries of Store.
    bool WritePreferences();
    // Reads the preferences file and recalls it; false when it is missing
    // or does not read (the flags stay). Never writes the file.
    bool ReadPreferences();
    // One entry per collection, in UUID order. Takes the collection lock.
    void Store(Preferences& preferences) const;
    // Applies each entry's flag to a known collection (others are passed
    // over) and tells the changes; writes nothing. Takes the collection lock.
    void Recall(const Preferences& preferences);
    bool IsRecalling() const { return mRecalling.load(); }

    // ----- Notifications (empty sets tell nobody). -----

    void NotifySoundsAdded(const SparseSet<long>& ids);
    void NotifySoundsRemoved(const SparseSet<long>& ids);
    void NotifySoundsChanged(const SparseSet<long>& ids);
    void NotifySoundsAddedAndChanged(const SparseSet<long>& added, const SparseSet<long>& changed);
    void NotifyCollectionsAdded(const CollectionNameMap& collections);
    void NotifyCollectionsRemoved(const CollectionNameMap& collections);

    // ----- Queries and identities. -----

    bool GetIdsMatchingDataTypes(const DataTypeList& dataTypes, SparseSet<long>& ids) override;
    bool GetCollectionMultiSampleList(const std::set<std::string>& collections, UuidNameList& multiSamples) override;
    bool GetCollectionNames(const DataTypeList& dataTypes, std::vector<std::string>& names) override;
    bool GetUniqueStringValues(Column column, std::set<std::string>& values, DataType dataType) override;
    bool GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<long>& rowIds) override;
    // The form for UUIDs from requests: one that is not 16 bytes long gives
    // row id 0 without a query.
    bool GetRowIdsForUuids(const std::vector<std::string>& uuids, std::vector<long>& rowIds);

    // Gives the name a numeric suffix "_n" that no record of the data type
    // uses ("Piano" becomes "Piano_2").
    void MakeNameUnique(DataType dataType, ZarnProtocolMessage::ObjectInfo& info);
    // The UUID under which an incoming object is stored: its own unless it
    // has none, or unique copies are asked for and it is not write-protected;
    // then a fresh one (written into `info`, the name made unique when a
    // record of the type has it already) and `newIdentity` true.
    Uuid AssignImportIdentity(DataType dataType, ZarnProtocolMessage::ObjectInfo& info, bool makeUnique,
                              bool& newIdentity);
    // A fresh UUID from the generator (Poco's: time-based, random without a
    // node id).
    Uuid CreateUuid();
    // An empty generator restores Poco's.
    void SetUuidGenerator(UuidGenerator generator);
    // Deletes the multisample records of a sample collection (16 UUID bytes)
    // and tells SoundsRemoved. False, with an "ERROR: " line, for a UUID not
    // 16 bytes long or a database failure.
    bool RemoveCollectionMultiSampleRecords(const std::string& collectionUuidBytes);

    // ----- Report and conversion (the current performance parked). -----

    bool PerformSoundConversionTasks(SparseSet<long>& ids, bool createDerivedObjects) override;
    bool GenerateReport(std::string& report, int reportType) override;
    // The one parking guard of the current performance, for every operation
    // that must not sound while it works.
    CurrentPerformanceParking& GetPerformanceParking() { return mParking; }
    // The pause after parking, before the product works (100 ms).
    void SetParkingPause(std::chrono::milliseconds pause) { mParkingPause = pause; }

    // ----- Operations of the import and edit layer, not built yet: each
    // prints an "ERROR: " line and fails. -----

    bool ImportFolder(const std::string& folderPath, bool makeUnique, bool dryRun, ImportResult& result) override;
    bool ImportFile(const std::string& filePath, bool makeUnique, bool dryRun, ImportResult& result) override;
    bool ImportFromBuffer(const std::string& buffer, bool makeUnique, bool dryRun, ImportResult& result) override;
    long UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info) override;
    bool RebuildDatabase(ImportResult& result) override;
    bool GetExampleRecord(const SparseSet<long>& ids, const ColumnSet& columns, ColumnSet& sharedColumns,
                          Record& record) override;
    using SoundLibraryBase::UpdateMetadata;
    bool UpdateMetadata(const SparseSet<long>& ids, const ColumnSet& columns, const Record& example) override;
    bool AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) override;
    bool RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) override;
    bool DeleteSound(const SparseSet<long>& ids) override;
    bool DeleteAllSoundsForType(const DataTypeList& dataTypes) override;
    bool DuplicateSound(const std::vector<long>& sourceIds, bool rename, bool clearWriteProtect,
                        std::vector<long>& resultIds, std::vector<Uuid>& resultUuids,
                        std::vector<long>& failedIds) override;
    bool RemapMultiSampleReferences(const UuidNameList& sources, const std::set<std::string>& targetCollections,
                                    std::string& log, int& changedReferenceCount) override;
    bool GetMultiSampleRemapTable(const UuidNameList& sources, const std::set<std::string>& targetCollections,
                                  std::string& log, std::map<Uuid, Uuid>& remapTable) override;
    std::uint64_t GetTotalWaveMotionDataSize() override;
    bool ExportToBuffer(long rowId, std::string& buffer) override;
    bool GetStorageSize(const SparseSet<long>& ids, std::uint64_t& totalBytes) override;
    bool UpdateProgramInPerformance(const SparseSet<long>& performanceIds, bool makeBackup,
                                    std::vector<ProgramUpdate>& updates) override;

    // ----- Export and edits -----

    // How ExportLibrary writes its files.
    struct ExportOptions {
        // The target folder; one without a folder part ("", "name", "/name")
        // stands for the dated export folder.
        std::filesystem::path folder;
        std::int64_t reserved = 0;
        // Rewrites each copy's ObjectInfo with uuid, name, collection name
        // and index in the collection only.
        bool reducedObjectInfo = false;
        // Writes metadata-only files (".ObjectInfo") instead of copies.
        bool writeObjectInfoOnly = false;
        bool reservedFlag = false;
    };
    // The local time of the dated export folder.
    using ExportClock = std::function<std::tm()>;

    // Copies the stored files of the records into readable files below the
    // export folder (never inside the internal root); `count` grows by the
    // files written. True when it ends above 0.
    bool ExportLibrary(const SparseSet<long>& ids, const ExportOptions& options, int& count, bool finish);
    // ExportLibrary of every record but unknown ones, samples and
    // multisamples, into options.folder / "Library".
    bool ExportAll(const ExportOptions& options, int& count);
    // An empty clock restores the system's local time.
    void SetExportClock(ExportClock clock);
    std::tm GetExportTime() const;
    // "External/Export/YYYYMMDD_hhmmss" below the file system's root.
    std::filesystem::path GetDatedExportFolder(const std::tm& localTime) const;
    // The folder ExportLibrary writes into for the folder of the options.
    std::filesystem::path GetExportFolder(const std::filesystem::path& folder) const;
    // The file's folder below `folder` and its base name (no extension).
    static std::filesystem::path GetExportSubfolder(const std::filesystem::path& folder,
                                                    const ZarnProtocolMessage::ObjectInfo& info);
    static std::string GetExportBaseName(const ZarnProtocolMessage::ObjectInfo& info);
    // The 16 bytes of the info's UUID as a UUID; the null UUID for any other
    // length.
    static Uuid GetInfoUuid(const ZarnProtocolMessage::ObjectInfo& info);

    // The remap table of the sources' names matched in the target banks.
    bool GetMultiSampleRemapTable(const std::map<Uuid, std::string>& sources,
                                  const std::set<std::string>& targetBanks, std::map<Uuid, Uuid>& table,
                                  std::string& log);
    // The total of references changed in the files written.
    int RemapMultiSampleReferences(const std::map<Uuid, std::string>& sources,
                                   const std::set<std::string>& targetBanks, std::string& log);

    // ----- Import -----
    // Each import call is one transaction of the sounds table: the files it
    // transfers are staged beside the database and put in place only after
    // the commit (a move's source goes then too), listeners are told after
    // the commit of committed changes only, and a call that fails changes
    // neither rows nor files. Paths from requests are resolved through the
    // file system and refused outside its roots.

    // Imported files up to this size are read once and staged from memory.
    static constexpr std::uintmax_t kInMemoryFileSize = 1 << 20;

    // Imports every file below options.path (".": entries are skipped);
    // files that fail are listed in result.skippedFiles, relative to the
    // folder, and the walk goes on.
    bool ImportFolder(const ImportOptions& options, ImportResult& result);
    // Imports the one file options.path (never one inside the internal root).
    bool ImportFile(const ImportOptions& options, ImportResult& result);
    // Imports complete stored files held in memory, in order, in one
    // transaction: the first failure fails the call and rolls back the
    // buffers before it. True for an empty list.
    bool ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                          ImportResult& result);
    // Replaces the metadata of existing records (rows and stored files) in
    // one transaction; `ids` gets their row ids. The first failure fails the
    // call and changes nothing.
    bool UpdateObjectInfo(const std::vector<ZarnProtocolMessage::ObjectInfo>& infos, SparseSet<long>& ids);
    // (RebuildDatabase, above, rebuilds the table in one transaction: a
    // failed walk keeps the old table.)
    // Imports the auto-import folders (the internal one moved in, then
    // removed unless a file failed; the external one copied when
    // `includeExternal`). True when at least one folder import succeeded.
    bool AutoImport(bool includeExternal);
    // Registers the multisamples of a bank opened elsewhere, in a
    // transaction of its own; tells nobody.
    void RegisterSampleBank(const SampleBankFlat& bank);

    // The pieces, for the import calls above, the rebuild and the tests;
    // they run inside the caller's transaction (context.changes).
    bool ImportFolderTree(const std::filesystem::path& folder, ImportContext& context, TransferMode mode);
    bool ImportOneFile(const std::filesystem::path& file, ImportContext& context, TransferMode mode);
    // `contents`: the file's bytes when they were read already (small
    // files are read once and staged from memory; the bytes staged as they
    // are move out of it).
    bool ImportObjectFile(const std::filesystem::path& file, const std::string& typeName, ImportContext& context,
                          TransferMode mode, std::string* contents = nullptr);
    // The record core: writes (unless a dry run) and accounts one record;
    // `digest` null for records without a file digest.
    bool ImportRecord(const std::string& typeName, const std::string& filePath, Record& record,
                      ImportContext& context, const Digest* digest);
    bool ImportBuffer(const std::string& buffer, ImportContext& context);
    bool ImportCollectionFile(const std::filesystem::path& file, const Uuid& uuid, ImportContext& context);
    bool ImportSampleBankFile(const std::filesystem::path& file, ImportContext& context);
    // Puts `source` at `destination` when the call commits: nothing (None),
    // a copy (Copy), or a copy whose source goes after the commit (Move).
    bool TransferFile(TransferMode mode, const std::filesystem::path& destination,
                      const std::filesystem::path& source, ImportContext& context);
    // Stages the call's pending files in its change set and has the moved
    // sources removed after the commit. False when one cannot be staged.
    bool StagePendingFiles(ImportContext& context);
    // Copies / writes in kDigestChunkSize blocks with a "Copying file"
    // progress item above kProgressThreshold bytes; staged in `changes` when
    // given, else written under a temporary "." name and renamed when whole.
    bool CopyFileWithProgress(const std::filesystem::path& destination, const std::filesystem::path& source,
                              ChangeSet* changes = nullptr);
    bool WriteBufferToFile(const std::filesystem::path& destination, const std::string& buffer,
                           ChangeSet* changes = nullptr);
    // Loads a pooled program (4), performance (5) or wave table (19) of the
    // row again when it is loaded; other types do nothing.
    void ReloadPooledObject(int dataType, long rowId);
    // "Program", "Performance" and "WaveTable"; any other name does nothing.
    void ReloadPooledObjectByTypeName(const std::string& typeName, long rowId);
    // The path of a request resolved through the file system (inside its
    // roots, ".." and links resolved); false when refused.
    static bool ResolveRequestPath(const std::filesystem::path& path, std::filesystem::path& resolved);

private:
    struct PendingSampleBank {
        std::string uuidBytes;
        bool preload = false;
    };
    bool ImportSoundListFile(const std::filesystem::path& file, ImportContext& context, TransferMode mode,
                             std::string* contents);
    bool ImportObjectInfoFile(const std::filesystem::path& file, ImportContext& context);
    bool UpdateObjectInfoRecord(const ZarnProtocolMessage::ObjectInfo& info, SparseSet<long>& ids,
                                ImportContext& context);
    void RegisterSampleBankMultiSamples(const SampleBankFlat& bank, const std::string& filePath,
                                        ImportContext& context);
    // The listeners told of the context's ids once the transaction committed.
    void NotifyAfterCommit(ChangeSet& changes, const ImportContext& context);

    void AdvanceAutoImportProgress(std::size_t bytes);

    // Collections met by the running import (ImportFolder applies them).
    std::vector<PendingSampleBank> mPendingSampleBanks;
    // The "Auto Import" progress item while AutoImport runs.
    std::unique_ptr<GlobalProgressItem> mAutoImportProgress;

public:
    // ----- End of Import -----

private:
    // What the sample-data layer asks about the registered collections.
    class Registry final : public SampleCollectionRegistry {
    public:
        explicit Registry(SoundLibrary& library) : mLibrary(library) {}
        bool IsCollectionRegistered(const ZarnUuid& collection) const override;
        bool IsPreloadCollection(const ZarnUuid& collection) const override;
        bool FindMultiSampleBankReference(const ZarnUuid& multisample, ZarnUuid& bankReference) const override;

    private:
        SoundLibrary& mLibrary;
    };

    SoundLibrary();
    ~SoundLibrary() override;

    void CreateDataFolders();
    void RepairColors();
    // Runs the preload of a collection with the library that exists then.
    static void RunPreloadTask(const Uuid& collection);
    void PreloadCollection(const Uuid& collection);
    // Applies a flag under the collection lock; whether it changed.
    bool ApplyPreloadFlag(const Uuid& collection, bool preload);
    // The database or null, with an "ERROR: " line naming `operation`.
    SoundDatabase* RequireDatabase(const char* operation);
    bool NotBuiltYet(const char* operation);

    std::unique_ptr<SoundDatabase> mDatabase;
    std::atomic<std::uint64_t> mDatabaseSerial{0};
    static std::uint64_t NextDatabaseSerial();
    mutable std::mutex mCollectionMutex;
    CollectionMap mCollections;
    std::atomic<bool> mRecalling{false};

    mutable std::mutex mServicesMutex;
    SoundLibraryServices mServices;
    std::mutex mUuidMutex;
    UuidGenerator mUuidGenerator;

    CurrentPerformanceParking mParking;
    std::chrono::milliseconds mParkingPause{100};
    Registry mRegistry{*this};
};

} // namespace Quorvane
