#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SparseSet.h"
#include "Parameter/Descriptors/LockedListenerList.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/Uuid.h"

namespace Quorvane {

// The sound library as its callers see it: the RPC services, the panel's
// browser pages, views, sound lists and database objects work against this
// interface, which the instrument's own library and the desktop client's
// remote proxy implement. Every operation runs on its caller's thread; an
// operation that returns bool reports success.
//
// Row ids are the database's 64-bit row ids; a set of them is a
// SparseSet<long>. A UUID is taken as its 16 bytes in network order.
//
// The library tells its observers about changes through Listener. A class
// that overrides one form of UpdateMetadata declares
// `using SoundLibraryBase::UpdateMetadata;` to keep the other visible.
class SoundLibraryBase {
public:
    using Column = ZarnProtocolMessage::SoundDatabase::Column;
    using DataType = ZarnProtocolMessage::SoundDatabase::DataType;
    using Record = ZarnProtocolMessage::SoundDatabase::Record;
    using ColumnSet = std::set<Column>;
    // An empty list stands for every data type wherever an operation takes
    // one.
    using DataTypeList = std::vector<DataType>;
    // Multisamples named by UUID and name.
    using UuidNameList = std::vector<std::pair<Uuid, std::string>>;
    // Collections named by UUID.
    using CollectionNameMap = std::map<Uuid, std::string>;

    // What an import run did: counts, skipped files, the records it met and
    // the ids it added and changed. Defined with the import.
    struct ImportResult;

    // One performance whose programs were written back. The name lists have
    // one entry per instrument track, paired by position.
    struct ProgramUpdate {
        long performanceRowId = 0;
        // 0 when no backup copy was stored.
        long backupRowId = 0;
        std::vector<std::string> oldProgramNames;
        std::vector<std::string> newProgramNames;
    };

    // Observer of a library. Every slot receives the library first and
    // defaults to doing nothing. Slots are called on the thread that made
    // the change with no lock of the library held, so a slot may call back
    // into the library and add or remove listeners (itself included); a
    // listener added during a notification first hears the next one.
    class Listener {
    public:
        virtual ~Listener() = default;

        virtual void CollectionsAdded(SoundLibraryBase* library, const CollectionNameMap& collections) {}
        virtual void CollectionsRemoved(SoundLibraryBase* library, const CollectionNameMap& collections) {}
        virtual void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) {}
        virtual void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) {}
        virtual void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) {}
        virtual void CollectionPreloadChanged(SoundLibraryBase* library, const Uuid& collection, bool preload) {}
        // The library opened its database (again): row ids read from the
        // database before may name other records now, and records that
        // were not found may be there.
        virtual void DatabaseOpened(SoundLibraryBase* library) {}
        // The library is being destroyed: only its listener registration
        // may still be used (RemoveListener). Drop every pointer to it.
        virtual void SoundLibraryDeleted(SoundLibraryBase* library) {}

    private:
        friend class SoundLibraryBase;
        // SoundLibraryDeleted with any exception it throws reported on
        // stderr, so that every listener hears of the deletion.
        void DeliverSoundLibraryDeleted(SoundLibraryBase* library) noexcept;
    };

    SoundLibraryBase() = default;
    SoundLibraryBase(const SoundLibraryBase&) = delete;
    SoundLibraryBase& operator=(const SoundLibraryBase&) = delete;
    // Tells every listener SoundLibraryDeleted. The derived parts are gone
    // by then.
    virtual ~SoundLibraryBase();

    // Imports every file of a folder.
    virtual bool ImportFolder(const std::string& folderPath, bool makeUnique, bool dryRun, ImportResult& result) = 0;
    // Imports one file.
    virtual bool ImportFile(const std::string& filePath, bool makeUnique, bool dryRun, ImportResult& result) = 0;
    // Imports one complete stored file held in memory, then tells the
    // listeners of the added and changed records.
    virtual bool ImportFromBuffer(const std::string& buffer, bool makeUnique, bool dryRun, ImportResult& result) = 0;
    // Writes the ObjectInfo into the record with its UUID; that record's
    // row id, 0 when there is none.
    virtual long UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info) = 0;
    // Rebuilds the database from the stored files.
    virtual bool RebuildDatabase(ImportResult& result) = 0;
    // The record with the lowest row id of `ids`, and the columns of
    // `columns` whose values every record of the set shares.
    virtual bool GetExampleRecord(const SparseSet<long>& ids, const ColumnSet& columns, ColumnSet& sharedColumns,
                                  Record& record) = 0;
    // The set form below with a set that holds only `rowId`.
    virtual bool UpdateMetadata(long rowId, const ColumnSet& columns, const Record& example);
    // Writes the listed columns of `example` into every record of `ids`.
    virtual bool UpdateMetadata(const SparseSet<long>& ids, const ColumnSet& columns, const Record& example) = 0;
    virtual bool AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) = 0;
    virtual bool RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) = 0;
    // Deletes the records and their stored files.
    virtual bool DeleteSound(const SparseSet<long>& ids) = 0;
    virtual bool DeleteAllSoundsForType(const DataTypeList& dataTypes) = 0;
    // Copies the sources in order (0 is skipped). The result lists have one
    // entry per source: the copy's row id and UUID, 0 and the null UUID when
    // none was made; `failedIds` holds the sources that could not be copied.
    virtual bool DuplicateSound(const std::vector<long>& sourceIds, bool rename, bool clearWriteProtect,
                                std::vector<long>& resultIds, std::vector<Uuid>& resultUuids,
                                std::vector<long>& failedIds) = 0;
    virtual bool GetIdsMatchingDataTypes(const DataTypeList& dataTypes, SparseSet<long>& ids) = 0;
    // The multisamples of the named collections (every multisample for an
    // empty set).
    virtual bool GetCollectionMultiSampleList(const std::set<std::string>& collections, UuidNameList& multiSamples) = 0;
    // Rewrites references to the source multisamples to their matches in
    // the target collections; `log` gets the report lines.
    virtual bool RemapMultiSampleReferences(const UuidNameList& sources, const std::set<std::string>& targetCollections,
                                            std::string& log, int& changedReferenceCount) = 0;
    // Proposes a replacement for each source multisample; `remapTable`
    // maps a source UUID to its replacement.
    virtual bool GetMultiSampleRemapTable(const UuidNameList& sources, const std::set<std::string>& targetCollections,
                                          std::string& log, std::map<Uuid, Uuid>& remapTable) = 0;
    virtual bool GetCollectionNames(const DataTypeList& dataTypes, std::vector<std::string>& names) = 0;
    // The distinct texts of a column among the records of a data type
    // (DATA_TYPE_UNKNOWN: every record).
    virtual bool GetUniqueStringValues(Column column, std::set<std::string>& values, DataType dataType) = 0;
    // One row id per UUID, 0 for a UUID without a record.
    virtual bool GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<long>& rowIds) = 0;
    virtual bool SetCollectionPreload(const Uuid& collection, bool preload) = 0;
    // Bytes.
    virtual std::uint64_t GetTotalWaveMotionDataSize() = 0;
    // The whole stored file of one record.
    virtual bool ExportToBuffer(long rowId, std::string& buffer) = 0;
    // Bytes of the stored files of the records.
    virtual bool GetStorageSize(const SparseSet<long>& ids, std::uint64_t& totalBytes) = 0;
    // Writes edited programs back into the performances of `performanceIds`
    // that hold them, each stored once more as a backup first when asked.
    virtual bool UpdateProgramInPerformance(const SparseSet<long>& performanceIds, bool makeBackup,
                                            std::vector<ProgramUpdate>& updates) = 0;
    // `ids` gets the records that the task created or changed.
    virtual bool PerformSoundConversionTasks(SparseSet<long>& ids, bool createDerivedObjects) = 0;
    virtual bool GenerateReport(std::string& report, int reportType) = 0;

    // Registers a listener (once; null is ignored). Any thread.
    void AddListener(Listener* listener) { mListeners.Add(listener); }
    // A listener removed during a notification is not called again, by it
    // or any later one. Any thread.
    void RemoveListener(Listener* listener) { mListeners.Remove(listener); }
    // For a listener about to be destroyed: also returns only once no call
    // of that listener runs on another thread (from inside the listener's
    // own call it does not wait). The caller must not hold a lock that the
    // listener's calls take. Any thread.
    void RemoveListenerAndWait(Listener* listener)
    {
        mListeners.RemoveAndWait(listener);
    }

protected:
    // Calls `slot` on every listener registered when the call begins, in
    // registration order, with this library and `args`, the list's lock
    // released around each call. Notifications may run on several threads
    // at once and may nest. An exception thrown by a listener reaches the
    // caller; the listeners after it are not called.
    template <class... Params, class... Args>
    void NotifyListeners(void (Listener::*slot)(SoundLibraryBase*, Params...), Args&&... args)
    {
        mListeners.Call(slot, this, std::forward<Args>(args)...);
    }

private:
    LockedListenerList<Listener> mListeners;
};

} // namespace Quorvane
