#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Database/SoundDatabaseViewBase.h"
#include "Database/SoundLibraryBase.h"
#include "rpcz/Server/SerialCalls.h"
#include "core/API/Message/SoundLibraryMessages.rpcz.h"

namespace Quorvane {

class Server;
class SoundDatabase;
class SoundDatabaseView;

// The sound-library service: desktop clients browse the sound database
// through views that live on the server, read records, query collections and
// instruments, and import, export and edit sounds. A thin layer over the
// sound library (SoundLibrary::GetInstance) and its database; the changes and
// long tasks are converted by SoundLibraryChanges.
//
// Views. CreateView enters the new view in the view table under its view id
// (the view's own id: never 0, never reused) before it answers; every other
// view method looks the id up first and answers RESULT_NO_OBJECT for an id
// that is not in the table. The view methods but CreateView hold the
// view-table mutex for the whole call, the response included, and run one at
// a time (mViewCalls): a view call that comes while another runs is queued
// and answered by the thread running them, and its own RPC worker goes on
// with other requests instead of waiting for the mutex. Each connection's
// calls run in the order they came; connections with calls queued take
// turns, and one with none under way goes first.
//
// A view reads the database the library held when the view was made; once
// the library holds another (the database opened anew, the library made
// anew), the view answers RESULT_NO_OBJECT and stays only until it is
// deleted.
//
// A view belongs to the connection that created it: the connection's
// ClientService Remove deletes its views (DeleteViewsOfConnection), and live
// views are bounded per connection (kMaxViewsPerConnection) and in total
// (kMaxViews); CreateView beyond answers RESULT_MEMORY_ERROR.
//
// The library's sound events reach the views through the service, each
// notification pass holding shared ownership of the views it tells; a view
// is destroyed only once no pass holds it any more, under the read side of
// the object-tree lock (which keeps the tree's notifications out of a
// sound-list view while it goes).
//
// Work sized by the client is cut to the view first: index sets and counts
// to the view's size, negative offsets and limits read nothing.
//
// Notifications (Server::PublishMessage): the library's events as
// `sound_library_sound_added` (300), `..._removed` (301), `..._changed`
// (302), `sound_library_collection_added` (303), `..._removed` (304) and
// `sound_library_collection_preload_changed` (306), each with object_id 1,
// and a view's changed results as `sound_database_view_updated` (305) with
// the view's id as object_id. Published on the thread that caused the event.
//
// Failures: every method answers exactly once. Whatever a library, database
// or view operation throws answers RESULT_GENERIC_FAILURE with an "ERROR: "
// line, so is a library without an open database. ExportSoundList and
// ExportSoundListBundle are left to the base: the not-implemented RPC error.
//
// Threads: RPC worker threads, several at once; the listener operations on
// any thread.
class SoundLibraryServiceImpl : public ZarnProtocolMessage::SoundLibraryService,
                                public SoundLibraryBase::Listener,
                                public SoundDatabaseViewBase::Listener {
public:
    using CollectionNameMap = SoundLibraryBase::CollectionNameMap;

    // Live views one connection may hold; far above what a client browses
    // with at once.
    static constexpr std::size_t kMaxViewsPerConnection = 32;
    // Live views of all connections together.
    static constexpr std::size_t kMaxViews = 256;

    struct Seams {
        // Where the library operations go; not owned. Null: the instrument's
        // SoundLibrary at each call. The database, its views and the
        // collection table are always the instrument's.
        SoundLibraryBase* library = nullptr;
    };

    // `server` must outlive the service. Joins the instrument's library (and
    // every library created later) as a listener.
    explicit SoundLibraryServiceImpl(Server& server);
    SoundLibraryServiceImpl(Server& server, Seams seams);
    // Leaves the library's listeners, waits for the notifications running in
    // the service and destroys every view.
    ~SoundLibraryServiceImpl() override;
    SoundLibraryServiceImpl(const SoundLibraryServiceImpl&) = delete;
    SoundLibraryServiceImpl& operator=(const SoundLibraryServiceImpl&) = delete;

    // ----- The RPC methods, in the order of the service. -----

    // `sound_list_object_id` names the sound-list object (looked up under
    // the edit mutex, not marked client-visible); 0 or an unknown id gives a
    // view of the whole database.
    void CreateView(const ZarnProtocolMessage::CreateViewRequest& request,
                    rpcz::reply<ZarnProtocolMessage::CreateViewResponse> response) override;
    void DeleteView(const ZarnProtocolMessage::DeleteViewRequest& request,
                    rpcz::reply<ZarnProtocolMessage::DeleteViewResponse> response) override;
    void SetReadColumns(const ZarnProtocolMessage::SetReadColumnsRequest& request,
                        rpcz::reply<ZarnProtocolMessage::SetReadColumnsResponse> response) override;
    void SetSortCondition(const ZarnProtocolMessage::SetSortConditionRequest& request,
                          rpcz::reply<ZarnProtocolMessage::SetSortConditionResponse> response) override;
    void SetSearchCondition(const ZarnProtocolMessage::SetSearchConditionRequest& request,
                            rpcz::reply<ZarnProtocolMessage::SetSearchConditionResponse> response) override;
    void CountResults(const ZarnProtocolMessage::CountResultsRequest& request,
                      rpcz::reply<ZarnProtocolMessage::CountResultsResponse> response) override;
    // At most `limit` records from index `offset` on, fewer at the end.
    void ReadRecords(const ZarnProtocolMessage::ReadRecordsRequest& request,
                     rpcz::reply<ZarnProtocolMessage::ReadRecordsResponse> response) override;
    void GetIndexOfRowID(const ZarnProtocolMessage::GetIndexOfRowIDRequest& request,
                         rpcz::reply<ZarnProtocolMessage::GetIndexOfRowIDResponse> response) override;
    void GetRowIDOfIndex(const ZarnProtocolMessage::GetRowIDOfIndexRequest& request,
                         rpcz::reply<ZarnProtocolMessage::GetRowIDOfIndexResponse> response) override;
    // One row id per index inside the view, in index order.
    void GetRowIDVectorOfIndex(const ZarnProtocolMessage::GetRowIDVectorOfIndexRequest& request,
                               rpcz::reply<ZarnProtocolMessage::GetRowIDVectorOfIndexResponse> response) override;
    void GetCollectionMultiSampleList(
        const ZarnProtocolMessage::GetCollectionMultiSampleListRequest& request,
        rpcz::reply<ZarnProtocolMessage::GetCollectionMultiSampleListResponse> response) override;
    // A `uuid` of other than 16 bytes is asked for as the null UUID.
    void GetRowIdsForUuids(const ZarnProtocolMessage::GetRowIdsForUuidsRequest& request,
                           rpcz::reply<ZarnProtocolMessage::GetRowIdsForUuidsResponse> response) override;
    // Under the read side of the object-tree lock; a failed measure answers
    // RESULT_FILE_IO_ERROR.
    void GetStorageSize(const ZarnProtocolMessage::GetStorageSizeRequest& request,
                        rpcz::reply<ZarnProtocolMessage::GetStorageSizeResponse> response) override;
    void GetMultiSampleRemapTable(const ZarnProtocolMessage::GetMultiSampleRemapTableRequest& request,
                                  rpcz::reply<ZarnProtocolMessage::GetMultiSampleRemapTableResponse> response) override;
    void RemapMultiSampleReferences(
        const ZarnProtocolMessage::RemapMultiSampleReferencesRequest& request,
        rpcz::reply<ZarnProtocolMessage::RemapMultiSampleReferencesResponse> response) override;
    void ImportFile(const ZarnProtocolMessage::ImportFileRequest& request,
                    rpcz::reply<ZarnProtocolMessage::ImportFileResponse> response) override;
    void ImportFolder(const ZarnProtocolMessage::ImportFolderRequest& request,
                      rpcz::reply<ZarnProtocolMessage::ImportFolderResponse> response) override;
    void ImportFromBuffer(const ZarnProtocolMessage::ImportFromBufferRequest& request,
                          rpcz::reply<ZarnProtocolMessage::ImportFromBufferResponse> response) override;
    void UpdateObjectInfo(const ZarnProtocolMessage::UpdateObjectInfoRequest& request,
                          rpcz::reply<ZarnProtocolMessage::UpdateObjectInfoResponse> response) override;
    void ExportAll(const ZarnProtocolMessage::ExportAllRequest& request,
                   rpcz::reply<ZarnProtocolMessage::ExportAllResponse> response) override;
    void ExportLibrary(const ZarnProtocolMessage::ExportLibraryRequest& request,
                       rpcz::reply<ZarnProtocolMessage::ExportLibraryResponse> response) override;
    void ExportToBuffer(const ZarnProtocolMessage::ExportToBufferRequest& request,
                        rpcz::reply<ZarnProtocolMessage::ExportToBufferResponse> response) override;
    void RebuildDatabase(const ZarnProtocolMessage::RebuildDatabaseRequest& request,
                         rpcz::reply<ZarnProtocolMessage::RebuildDatabaseResponse> response) override;
    // By `row_id` or by 16-byte `uuid`: RESULT_NO_OBJECT when no record has
    // it, RESULT_WRONG_PARAMETER for a `uuid` of another length,
    // RESULT_NOT_IMPLEMENTED when neither is set.
    void ReadRecord(const ZarnProtocolMessage::ReadRecordRequest& request,
                    rpcz::reply<ZarnProtocolMessage::ReadRecordResponse> response) override;
    // Every column of the rows of the set, in one query; always RESULT_OK.
    void ReadMultipleRecords(const ZarnProtocolMessage::ReadMultipleRecordsRequest& request,
                             rpcz::reply<ZarnProtocolMessage::ReadMultipleRecordsResponse> response) override;
    void GetExampleRecord(const ZarnProtocolMessage::GetExampleRecordRequest& request,
                          rpcz::reply<ZarnProtocolMessage::GetExampleRecordResponse> response) override;
    void UpdateMetadata(const ZarnProtocolMessage::UpdateMetadataRequest& request,
                        rpcz::reply<ZarnProtocolMessage::UpdateMetadataResponse> response) override;
    void AddTag(const ZarnProtocolMessage::AddTagRequest& request,
                rpcz::reply<ZarnProtocolMessage::AddTagResponse> response) override;
    void RemoveTag(const ZarnProtocolMessage::RemoveTagRequest& request,
                   rpcz::reply<ZarnProtocolMessage::RemoveTagResponse> response) override;
    void DeleteSound(const ZarnProtocolMessage::DeleteSoundRequest& request,
                     rpcz::reply<ZarnProtocolMessage::DeleteSoundResponse> response) override;
    void DeleteAllSoundsForType(const ZarnProtocolMessage::DeleteAllSoundsForTypeRequest& request,
                                rpcz::reply<ZarnProtocolMessage::DeleteAllSoundsForTypeResponse> response) override;
    void DuplicateSound(const ZarnProtocolMessage::DuplicateSoundRequest& request,
                        rpcz::reply<ZarnProtocolMessage::DuplicateSoundResponse> response) override;
    // Ascending by byte value, each text once.
    void GetUniqueStringValues(const ZarnProtocolMessage::GetUniqueStringValuesRequest& request,
                               rpcz::reply<ZarnProtocolMessage::GetUniqueStringValuesResponse> response) override;
    void GetIdsMatchingDataTypes(const ZarnProtocolMessage::GetIdsMatchingDataTypesRequest& request,
                                 rpcz::reply<ZarnProtocolMessage::GetIdsMatchingDataTypesResponse> response) override;
    // The first collection in UUID order whose name equals `name` byte for
    // byte; 16 zero bytes when none has it. Always RESULT_OK.
    void GetCollectionUuid(const ZarnProtocolMessage::GetCollectionUuidRequest& request,
                           rpcz::reply<ZarnProtocolMessage::GetCollectionUuidResponse> response) override;
    void GetCollectionNames(const ZarnProtocolMessage::GetCollectionNamesRequest& request,
                            rpcz::reply<ZarnProtocolMessage::GetCollectionNamesResponse> response) override;
    // One entry per collection, in UUID order.
    void GetAllCollectionInfo(const ZarnProtocolMessage::GetAllCollectionInfoRequest& request,
                              rpcz::reply<ZarnProtocolMessage::GetAllCollectionInfoResponse> response) override;
    // `main_category` and `sub_category` in step.
    void GetInstruments(const ZarnProtocolMessage::GetInstrumentsRequest& request,
                        rpcz::reply<ZarnProtocolMessage::GetInstrumentsResponse> response) override;
    void GetTotalWaveMotionDataSize(
        const ZarnProtocolMessage::GetTotalWaveMotionDataSizeRequest& request,
        rpcz::reply<ZarnProtocolMessage::GetTotalWaveMotionDataSizeResponse> response) override;
    void SetCollectionPreload(const ZarnProtocolMessage::SetCollectionPreloadRequest& request,
                              rpcz::reply<ZarnProtocolMessage::SetCollectionPreloadResponse> response) override;
    void UpdateProgramInPerformance(
        const ZarnProtocolMessage::UpdateProgramInPerformanceRequest& request,
        rpcz::reply<ZarnProtocolMessage::UpdateProgramInPerformanceResponse> response) override;
    void PerformSoundConversionTasks(
        const ZarnProtocolMessage::PerformSoundConversionTasksRequest& request,
        rpcz::reply<ZarnProtocolMessage::PerformSoundConversionTasksResponse> response) override;
    void GenerateReport(const ZarnProtocolMessage::GenerateReportRequest& request,
                        rpcz::reply<ZarnProtocolMessage::GenerateReportResponse> response) override;

    // ----- The listener operations. -----

    void CollectionsAdded(SoundLibraryBase* library, const CollectionNameMap& collections) override;
    void CollectionsRemoved(SoundLibraryBase* library, const CollectionNameMap& collections) override;
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void CollectionPreloadChanged(SoundLibraryBase* library, const Uuid& collection, bool preload) override;
    void ViewUpdated(SoundDatabaseViewBase* view) override;

    // ----- Connections. -----

    // Deletes every view created over the connection `peerKey`.
    void DeleteViewsOfConnection(const std::string& peerKey);
    // The live views.
    std::size_t GetViewCount() const;

private:
    using ViewPointer = std::shared_ptr<SoundDatabaseView>;
    struct ViewEntry {
        ViewPointer view;
        std::string peerKey;
        // The database the view reads: a view whose database the library
        // no longer holds (opened anew, or the library made anew) answers
        // as a view that is not in the table.
        const SoundDatabase* database = nullptr;
        // Its opening (SoundLibrary::GetDatabaseSerial): a database made
        // later at the same address is another one.
        std::uint64_t databaseSerial = 0;
    };

    SoundLibraryBase& Library() const;
    // The view of the id, or null (also for a view of a database the library
    // no longer holds); under mViewsMutex.
    SoundDatabaseView* FindViewLocked(std::int64_t viewId) const;
    // A view method but CreateView, DeleteView and ReadRecords, run through
    // mViewCalls under the view-table mutex: `work(view, request, response)`
    // for the view of the request's id, RESULT_NO_OBJECT without it; answered
    // as Answer does.
    template <class Request, class Response, class Work>
    void ServeView(const char* method, const Request& request, const rpcz::reply<Response>& reply, Work work);
    // Takes the views out of the library's notification passes, waits for
    // the passes that hold them and destroys them. Under the object-tree read
    // lock.
    void DestroyViews(std::vector<ViewPointer> views);
    // Calls `tell` for every view that hears the library, each held while
    // it is told.
    template <class Tell>
    void TellViews(Tell tell);
    void PublishSoundIds(int notification, const SparseSet<long>& ids);
    void PublishCollections(bool added, const CollectionNameMap& collections);

    Server& mServer;
    SoundLibraryBase* const mLibrary;

    // The view table; guarded by mViewsMutex.
    mutable std::mutex mViewsMutex;
    std::map<std::int64_t, ViewEntry> mViews;
    // The view methods' calls (all but CreateView), one at a time.
    SerialCalls mViewCalls;

    // The views that hear the library and the passes telling them; guarded
    // by mPassMutex, held only briefly.
    std::mutex mPassMutex;
    std::condition_variable mPassEnded;
    std::vector<ViewPointer> mNotifiedViews;
    // Listener operations running in the service.
    int mRunningListenerCalls = 0;
};

} // namespace Quorvane
