#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "API/Client/DesktopSoundLibraryBase.h"
#include "API/Client/ServerMessageListener.h"
#include "Storage/ObjectReference.h"

namespace Quorvane {

class Client;

// The instrument's sound library as the desktop side sees it, through the
// instrument's SoundLibraryService: the table of its collections, kept from
// the notifications, every blocking operation (a failed request or a result
// other than RESULT_OK is a failure that leaves the outputs as they were,
// unless an operation says otherwise) and the asynchronous ones, which
// report once through a plain function on an RPC worker.
//
// Made at each join (it asks the collection table then) and deleted at each
// teardown; the sound-library notifications reach it under id 1 and its
// listeners on the client thread.
//
// Asynchronous calls have the client's transfer time-out and never outlive
// the join: the teardown (and the client's destruction) reports every call
// still under way as failed, and its answer, if it comes later, is dropped.
// A call that writes through the caller's pointers does so only before its
// callback, on the worker; the caller keeps the pointed-to objects alive
// until the callback has run.
//
// Wire forms: a UUID is its 16 bytes (the collection notifications carry
// the text form), a path its Unix text, a set of row ids the flat list of
// its (start, end) pairs.
class RemoteSoundLibrary : public Desktop::SoundLibraryBase, public ServerMessageListener {
public:
    // The callbacks of the asynchronous operations.
    using ImportFolderCallback = void (*)(bool success, const Poco::Path& path, const ImportResult& result);
    using ExportCallback = void (*)(bool success, int filesExported);
    using ExportLibraryCallback = void (*)(bool success, const SparseSet<long>& ids, int filesExported);
    using ExportSoundListCallback = void (*)(bool success, const std::vector<ObjectReference>& soundLists,
                                             int filesExported);
    using ExportSoundListBundleCallback = void (*)(bool success, ObjectReference soundList, int filesExported);
    using UpdateProgramInPerformanceCallback = void (*)(bool success, const UpdateProgramInPerformanceResult& result);
    using ConversionCallback = void (*)(bool success, SparseSet<long>* ids);
    using ReportCallback = void (*)(bool success, std::string* report);
    using RemapCallback = void (*)(bool success, std::string* log);
    using RemapTableCallback = void (*)(bool success, RemapTable* table, std::string* log);
    using MultiSampleListCallback = void (*)(bool success, UuidNameList* entries);

    // The conversion tasks the instrument runs (the request's enum).
    enum ConversionType : int {
        GENERAL_CONVERSION = 0,
        CREATE_DERIVED_OBJECTS = 1,
        UPDATE_DERIVED_OBJECTS = 2,
    };

    static constexpr int kRemapTableDeadlineMs = 30000;

    explicit RemoteSoundLibrary(Client& client);
    ~RemoteSoundLibrary() override;

    // ----- Desktop::SoundLibraryBase. -----
    Desktop::SoundDatabaseViewBase* CreateView(const ColumnList& readColumns, const SortCondition& sortCondition,
                                               const SearchCondition& searchCondition) override;
    Desktop::SoundDatabaseViewBase* CreateView() override;
    bool ImportFolder(const ImportOptions& options, ImportResult& result) override;
    bool ImportFile(const ImportOptions& options, ImportResult& result) override;
    bool ImportFromBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result) override;
    bool UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info, std::int64_t& rowId) override;
    bool ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options, ImportResult& result,
                          int batchSize) override;
    bool ExportToBuffer(const std::vector<std::int64_t>& rowIds, std::vector<std::string>& buffers,
                        int batchSize) override;
    bool UpdateObjectInfo(const std::vector<ZarnProtocolMessage::ObjectInfo>& infos, SparseSet<long>& updated,
                          int batchSize) override;
    bool DuplicateSound(const std::vector<std::int64_t>& rowIds, const DuplicateOptions& options,
                        DuplicateResult& result, int batchSize) override;
    // The largest 64-bit id is never sent.
    bool DeleteSound(const std::vector<std::int64_t>& rowIds, int batchSize) override;
    bool DeleteSound(const SparseSet<long>& ids) override;
    bool DeleteAllSoundsForType(const DataTypeList& dataTypes) override;
    bool UpdateMetadata(const SparseSet<long>& ids, ColumnSet columns, const Record& example) override;
    bool AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) override;
    bool RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags) override;
    bool RebuildDatabase(ImportResult& result) override;
    bool ReadRecord(const Uuid& uuid, Record& record) override;
    bool ReadRecord(std::int64_t rowId, Record& record) override;
    // Also needs one record per id.
    bool ReadMultipleRecords(const SparseSet<long>& ids, RecordList& records) override;
    // The column set is emptied once the call returns, also on failure.
    bool GetExampleRecord(const SparseSet<long>& ids, ColumnSet& columns, Record& record) override;
    bool GetIdsMatchingDataTypes(const DataTypeList& dataTypes, SparseSet<long>& ids) override;
    bool GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<std::int64_t>& rowIds) override;
    // Appends; the list is not emptied first.
    bool GetCollectionMultiSampleList(UuidNameList& entries, const std::set<std::string>& bankNames) override;
    // The references changed; the log is copied from any answer (it says
    // why), but an answer whose result is not RESULT_OK counts 0.
    std::int32_t RemapMultiSampleReferences(const UuidNameMap& sources, const std::set<std::string>& targets,
                                            std::string& log) override;
    // Deadline: the larger of the request time-out and 30000 ms.
    bool GetMultiSampleRemapTable(const UuidNameMap& sources, const std::set<std::string>& targets,
                                  RemapTable& table, std::string& log) override;
    bool GetCollectionNames(const DataTypeList& dataTypes, std::vector<std::string>& names) override;
    bool GetUniqueStringValues(Column column, std::set<std::string>& values, DataType dataType) override;
    // Sends only when the wanted state differs from the table's (an unknown
    // collection counts as not preloaded); the table changes with the
    // instrument's notification.
    bool SetCollectionPreload(const Uuid& collection, bool preload) override;
    // 0 on any failure.
    std::uint64_t GetTotalWaveMotionDataSize() override;
    bool ExportToBuffer(std::int64_t rowId, std::string& buffer) override;
    // A failed result sets the size to 0; a failed call leaves it.
    bool GetStorageSize(const SparseSet<long>& ids, std::uint64_t& size) override;
    // The asynchronous form.
    virtual void RemapMultiSampleReferences(const UuidNameMap& sources, const std::set<std::string>& targets,
                                            std::string* log, RemapCallback callback);

    // No answer is told apart from an empty one.
    void GetInstruments(DataType dataType, std::vector<std::pair<std::string, std::string>>& categories,
                        int& presetCount);

    // ----- Asynchronous operations. -----
    void ImportFolder(const ImportOptions& options, ImportFolderCallback callback);
    void ExportAll(const Poco::Path& folder, ExportCallback callback);
    void ExportLibrary(const SparseSet<long>& ids, const ExportLibraryOptions& options, ExportLibraryCallback callback);
    // Null references are skipped in the request and kept in the copy.
    void ExportSoundList(const std::vector<ObjectReference>& soundLists, const Poco::Path& folder,
                         ExportSoundListCallback callback);
    // A null reference fails at once (the callback runs, no request).
    void ExportSoundListBundle(ObjectReference soundList, const Poco::Path& file,
                               ExportSoundListBundleCallback callback);
    void UpdateProgramInPerformance(const SparseSet<long>& ids, bool makeBackup,
                                    UpdateProgramInPerformanceCallback callback);
    void PerformSoundConversionTasks(SparseSet<long>* ids, ConversionType type, ConversionCallback callback);
    void GenerateReport(std::string* report, int reportType, ReportCallback callback);
    void GetMultiSampleRemapTable(const UuidNameMap& sources, const std::set<std::string>& targets,
                                  RemapTable* table, std::string* log, RemapTableCallback callback);
    void GetCollectionMultiSampleList(UuidNameList* entries, const std::set<std::string>& bankNames,
                                      MultiSampleListCallback callback);

    // ----- The notifications (object id 1). -----
    void HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message) override;

    Client& GetClient() { return mClient; }

private:
    Client& mClient;
};

} // namespace Quorvane
