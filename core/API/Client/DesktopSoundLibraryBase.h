#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "Database/SparseSet.h"
#include "Parameter/Descriptors/LockedListenerList.h"
#include "Poco/Path.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/Uuid.h"

namespace Quorvane::Desktop {

class SoundDatabaseViewBase;

// The sound library as a desktop program sees it: the interface the
// client's remote sound library implements, with the table of the
// instrument's collections and the records of its operations. (The
// instrument's own interface, Quorvane::SoundLibraryBase, serves its
// services and panel.) Its listener has the instrument's shape.
//
// The collection table is written on the client thread and read anywhere:
// it has a lock of its own, and readers get copies.
class SoundLibraryBase {
public:
    using Column = ZarnProtocolMessage::SoundDatabase::Column;
    using DataType = ZarnProtocolMessage::SoundDatabase::DataType;
    using Record = ZarnProtocolMessage::SoundDatabase::Record;
    using RecordList = google::protobuf::RepeatedPtrField<Record>;
    using ColumnList = google::protobuf::RepeatedField<std::int32_t>;
    using SortCondition = ZarnProtocolMessage::SoundDatabase::SortCondition;
    using SearchCondition = ZarnProtocolMessage::SoundDatabase::SearchCondition;
    using ColumnSet = std::set<Column>;
    using DataTypeList = std::vector<DataType>;
    using UuidNameList = std::vector<std::pair<Uuid, std::string>>;
    using UuidNameMap = std::map<Uuid, std::string>;
    using CollectionNameMap = std::map<Uuid, std::string>;
    using RemapTable = std::map<Uuid, Uuid>;

    struct CollectionInfo {
        std::string name;
        // "Zarn", "QEL", "User" or "Unknown", from the UUID's fifth byte.
        std::string ownerName;
        std::uint64_t storageSize = 0;
        std::uint64_t ramSize = 0;
        bool preload = false;
    };
    using CollectionTable = std::map<Uuid, CollectionInfo>;

    struct ImportOptions {
        // A folder or a file on the instrument.
        Poco::Path path;
        std::string soundListNameToCreate;
        bool makeUnique = false;
        bool dryRun = false;
    };

    struct ImportedRecordInfo {
        Uuid uuid;
        std::int64_t rowId = 0;
        std::vector<std::string> files;
        std::vector<bool> fileDifferences;
        std::string name;
        bool hasVariation = false;
        bool isUpdated = false;
        bool alreadyExisted = false;
    };

    struct ImportResult {
        std::int32_t filesImported = 0;
        std::int32_t recordsImported = 0;
        std::int32_t recordsUpdated = 0;
        std::int32_t objectInfosUpdated = 0;
        std::int32_t pcmBankFilesImported = 0;
        std::vector<std::string> skippedFiles;
        std::vector<ImportedRecordInfo> importedRecords;

        void Reset() { *this = ImportResult(); }
    };

    struct DuplicateOptions {
        bool rename = false;
        bool clearWriteProtect = false;
    };

    struct DuplicateResult {
        std::vector<std::int64_t> resultIds;
        std::vector<std::int64_t> failedIds;
        std::vector<Uuid> resultUuids;
    };

    struct PerformanceUpdateRecord {
        std::int64_t performanceRowId = 0;
        std::int64_t backupRowId = 0;
        std::vector<std::string> oldProgramNames;
        std::vector<std::string> newProgramNames;
    };
    using UpdateProgramInPerformanceResult = std::vector<PerformanceUpdateRecord>;

    struct ExportLibraryOptions {
        Poco::Path folder;
        bool writeObjectInfoOnly = false;
    };

    // Observer of a library, in the instrument's shape. Every slot receives
    // the library first and does nothing by default. Slots run on the
    // client thread, with no lock of the library held.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void CollectionsAdded(SoundLibraryBase* library, const CollectionNameMap& collections) {}
        virtual void CollectionsRemoved(SoundLibraryBase* library, const CollectionNameMap& collections) {}
        virtual void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) {}
        virtual void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) {}
        virtual void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) {}
        virtual void CollectionPreloadChanged(SoundLibraryBase* library, const Uuid& collection, bool preload) {}
        // The library is being destroyed; drop every pointer to it.
        virtual void SoundLibraryDeleted(SoundLibraryBase* library) {}
    };

    SoundLibraryBase() = default;
    SoundLibraryBase(const SoundLibraryBase&) = delete;
    SoundLibraryBase& operator=(const SoundLibraryBase&) = delete;
    // Tells every listener SoundLibraryDeleted.
    virtual ~SoundLibraryBase();

    // ----- The interface, in its fixed order. -----
    // A new view of the caller's (no sound list).
    virtual SoundDatabaseViewBase* CreateView(const ColumnList& readColumns, const SortCondition& sortCondition,
                                              const SearchCondition& searchCondition) = 0;
    virtual SoundDatabaseViewBase* CreateView() = 0;
    virtual bool ImportFolder(const ImportOptions& options, ImportResult& result) = 0;
    virtual bool ImportFile(const ImportOptions& options, ImportResult& result) = 0;
    virtual bool ImportFromBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result) = 0;
    virtual bool UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info, std::int64_t& rowId) = 0;
    virtual bool ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                  ImportResult& result, int batchSize) = 0;
    virtual bool ExportToBuffer(const std::vector<std::int64_t>& rowIds, std::vector<std::string>& buffers,
                                int batchSize) = 0;
    virtual bool UpdateObjectInfo(const std::vector<ZarnProtocolMessage::ObjectInfo>& infos, SparseSet<long>& updated,
                                  int batchSize) = 0;
    virtual bool DuplicateSound(const std::vector<std::int64_t>& rowIds, const DuplicateOptions& options,
                                DuplicateResult& result, int batchSize) = 0;
    virtual bool DeleteSound(const std::vector<std::int64_t>& rowIds, int batchSize) = 0;
    virtual bool DeleteSound(const SparseSet<long>& ids) = 0;
    virtual bool DeleteAllSoundsForType(const DataTypeList& dataTypes) = 0;
    // The column set is taken by value and used up.
    virtual bool UpdateMetadata(const SparseSet<long>& ids, ColumnSet columns, const Record& example) = 0;
    virtual bool AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) = 0;
    virtual bool RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) = 0;
    virtual bool RebuildDatabase(ImportResult& result) = 0;
    virtual bool ReadRecord(const Uuid& uuid, Record& record) = 0;
    virtual bool ReadRecord(std::int64_t rowId, Record& record) = 0;
    virtual bool ReadMultipleRecords(const SparseSet<long>& ids, RecordList& records) = 0;
    virtual bool GetExampleRecord(const SparseSet<long>& ids, ColumnSet& columns, Record& record) = 0;
    virtual bool GetIdsMatchingDataTypes(const DataTypeList& dataTypes, SparseSet<long>& ids) = 0;
    virtual bool GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<std::int64_t>& rowIds) = 0;
    virtual bool GetCollectionMultiSampleList(UuidNameList& entries, const std::set<std::string>& bankNames) = 0;
    virtual std::int32_t RemapMultiSampleReferences(const UuidNameMap& sources, const std::set<std::string>& targets,
                                                    std::string& log) = 0;
    virtual bool GetMultiSampleRemapTable(const UuidNameMap& sources, const std::set<std::string>& targets,
                                          RemapTable& table, std::string& log) = 0;
    virtual bool GetCollectionNames(const DataTypeList& dataTypes, std::vector<std::string>& names) = 0;
    virtual bool GetUniqueStringValues(Column column, std::set<std::string>& values, DataType dataType) = 0;
    // Sets the collection's preload and tells the listeners, when the
    // collection is in the table and its flag differs; true in every case.
    virtual bool SetCollectionPreload(const Uuid& collection, bool preload);
    virtual std::uint64_t GetTotalWaveMotionDataSize() = 0;
    virtual bool ExportToBuffer(std::int64_t rowId, std::string& buffer) = 0;
    virtual bool GetStorageSize(const SparseSet<long>& ids, std::uint64_t& size) = 0;

    // A copy of the collection table.
    CollectionTable GetCollectionTable() const;
    bool FindCollection(const Uuid& uuid, CollectionInfo& info) const;

    // Any thread.
    void AddListener(Listener* listener) { mListeners.Add(listener); }
    // Waits for a call of the listener running on another thread.
    void RemoveListener(Listener* listener) { mListeners.RemoveAndWait(listener); }

protected:
    template <class... Params, class... Args>
    void NotifyListeners(void (Listener::*slot)(SoundLibraryBase*, Params...), Args&&... args)
    {
        mListeners.Call(slot, this, std::forward<Args>(args)...);
    }

    // Guards mCollections.
    mutable std::mutex mCollectionMutex;
    CollectionTable mCollections;

private:
    LockedListenerList<Listener> mListeners;
};

} // namespace Quorvane::Desktop
