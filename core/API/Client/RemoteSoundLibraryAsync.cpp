// The sound library's asynchronous operations: each starts one request and
// reports once through a plain function, on an RPC worker when the answer
// comes, or on the tearing-down thread when the join ends first.

#include <exception>
#include <memory>
#include <utility>

#include "API/Client/Client.h"
#include "API/Client/ImportResultConversion.h"
#include "API/Client/PendingClientCalls.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/SoundLibraryWire.h"
#include "API/Message/SoundLibraryMessages.stub.h"
#include "Storage/Object.h"
#include "rpcz/closure.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::SoundLibraryService_Stub;
using namespace SoundLibraryWire;

// One call under way: its response and what it hands its callback.
// `deliver` gets success and the response (null when the call was
// cancelled and its response must not be read).
template <class Response, class Deliverer>
class LibraryCall : public PendingClientCalls::Call {
public:
    explicit LibraryCall(Deliverer deliver) : mDeliver(std::move(deliver)) {}

    // Lives inside the call so that its address stays valid while the RPC layer fills it: the stub
    // is given a pointer to it, and the record is shared with the pending calls.
    Response response;

protected:
    // The order of the tests matters: `cancelled` comes first, so the status and the response of a
    // cancelled call are not read. Success needs an RPC that went through and an answer of
    // RESULT_OK, so a true `success` implies a response that is not null, which lets the callbacks
    // below dereference it after testing `success` alone.
    void Deliver(bool cancelled) override
    {
        const bool success = !cancelled && Rpc().ok() && response.result() == ZarnProtocolMessage::RESULT_OK;
        // A call that failed without being cancelled still passes its response. An answer with
        // another result than RESULT_OK, for example, arrives as success false with a readable
        // response, so code that tests only for null also sees the data of failed answers.
        mDeliver(success, cancelled ? nullptr : &response);
    }

private:
    Deliverer mDeliver;
};

// Starts the call with the client's transfer time-out. When starting throws,
// nothing is reported (the callback never runs).
template <class Request, class Response, class Deliverer>
void Start(Client& client, void (Stub::*method)(const Request&, Response*, rpcz::rpc*, rpcz::closure*),
           const Request& request, Deliverer deliver)
{
    // The shared pointer keeps the stub alive until the method has been started, even if the
    // client lets go of its own stubs meanwhile. Without a stub nothing is registered and the
    // callback does not run, the same outcome as a start that throws.
    const std::shared_ptr<Stub> stub = GetStub(client, &Client::Stubs::soundLibrary);
    if (!stub)
        return;
    auto call = std::make_shared<LibraryCall<Response, Deliverer>>(std::move(deliver));
    // The deadline has to be in place before the method is called, since the stub receives this
    // same rpc object to start the request with.
    call->Rpc().set_deadline_ms(client.GetTransferTimeout());
    PendingClientCalls& pending = client.GetPendingCalls();
    // Registered before the start, because the answer can arrive on an RPC worker before the stub
    // method has even returned, and the tear-down must be able to find the call from its first
    // moment.
    rpcz::closure* done = pending.Add(call);
    try {
        ((*stub).*method)(request, &call->response, &call->Rpc(), done);
    } catch (const std::exception&) {
        // This path takes it that a start which throws will not run `done`. The record is
        // therefore withdrawn first, so that a later tear-down does not report it, and the closure
        // is freed here.
        pending.Abandon(call);
        delete done;
    }
}

// Depends on the pointer and not on success: a cancelled call gives 0, while a failed answer gives
// whatever count it carries, so an export callback can get success false together with a count
// above 0.
template <class Response>
int FilesExported(const Response* response)
{
    return response != nullptr ? response->num_files_exported() : 0;
}

} // namespace

// The request is filled before the function returns, so `options` need only live that long. The
// path is copied into the callback's closure because it is handed back when the answer comes.
void RemoteSoundLibrary::ImportFolder(const ImportOptions& options, ImportFolderCallback callback)
{
    ZarnProtocolMessage::ImportFolderRequest request;
    request.set_path(WritePath(options.path));
    request.set_make_unique(options.makeUnique);
    request.set_sound_list_name_to_create(options.soundListNameToCreate);
    request.set_dry_run(options.dryRun);
    Start(mClient, &Stub::ImportFolder, request,
          [callback, path = options.path](bool success, const ZarnProtocolMessage::ImportFolderResponse* response) {
              // On failure or cancellation the callback still gets a result, the
              // default-constructed one, along with the path it asked for.
              ImportResult result;
              if (success)
                  ConvertImportFolderResponse(*response, result);
              callback(success, path, result);
          });
}

void RemoteSoundLibrary::ExportAll(const Poco::Path& folder, ExportCallback callback)
{
    ZarnProtocolMessage::ExportAllRequest request;
    request.set_folder_path(WritePath(folder));
    Start(mClient, &Stub::ExportAll, request,
          [callback](bool success, const ZarnProtocolMessage::ExportAllResponse* response) {
              callback(success, FilesExported(response));
          });
}

void RemoteSoundLibrary::ExportLibrary(const SparseSet<long>& ids, const ExportLibraryOptions& options,
                                       ExportLibraryCallback callback)
{
    ZarnProtocolMessage::ExportLibraryRequest request;
    // Each range becomes two consecutive values, so the ranges (3, 8) and (12, 20) travel as 3, 8,
    // 12, 20. The closure keeps its own copy of the set to hand back to the callback.
    WriteSet(ids, request.mutable_row_id_sparse_set());
    request.set_folder_path(WritePath(options.folder));
    request.set_write_object_info_only(options.writeObjectInfoOnly);
    Start(mClient, &Stub::ExportLibrary, request,
          [callback, ids](bool success, const ZarnProtocolMessage::ExportLibraryResponse* response) {
              callback(success, ids, FilesExported(response));
          });
}

void RemoteSoundLibrary::ExportSoundList(const std::vector<ObjectReference>& soundLists, const Poco::Path& folder,
                                         ExportSoundListCallback callback)
{
    ZarnProtocolMessage::ExportSoundListRequest request;
    // Null references are left out of the request but not out of the list given back: of three
    // references with the second null, two ids are sent and the callback still receives all three.
    // Callers must not match the sent ids to that list by position.
    for (const ObjectReference& soundList : soundLists)
        if (soundList)
            request.add_sound_list_object_id(static_cast<std::int64_t>(soundList->GetID()));
    request.set_folder_path(WritePath(folder));
    Start(mClient, &Stub::ExportSoundList, request,
          [callback, soundLists](bool success, const ZarnProtocolMessage::ExportSoundListResponse* response) {
              callback(success, soundLists, FilesExported(response));
          });
}

void RemoteSoundLibrary::ExportSoundListBundle(ObjectReference soundList, const Poco::Path& file,
                                               ExportSoundListBundleCallback callback)
{
    // The id is read through the reference, so a null one cannot be sent. It is reported at once,
    // on the calling thread and before this function returns, so the callback must cope with
    // running inside the call, for example when the caller holds a lock.
    if (!soundList) {
        callback(false, ObjectReference(), 0);
        return;
    }
    ZarnProtocolMessage::ExportSoundListBundleRequest request;
    request.set_sound_list_object_id(static_cast<std::int64_t>(soundList->GetID()));
    request.set_file_path(WritePath(file));
    Start(mClient, &Stub::ExportSoundListBundle, request,
          [callback, soundList](bool success, const ZarnProtocolMessage::ExportSoundListBundleResponse* response) {
              callback(success, soundList, FilesExported(response));
          });
}

void RemoteSoundLibrary::UpdateProgramInPerformance(const SparseSet<long>& ids, bool makeBackup,
                                                    UpdateProgramInPerformanceCallback callback)
{
    ZarnProtocolMessage::UpdateProgramInPerformanceRequest request;
    WriteSet(ids, request.mutable_id_range());
    request.set_make_backup(makeBackup);
    Start(mClient, &Stub::UpdateProgramInPerformance, request,
          [callback](bool success, const ZarnProtocolMessage::UpdateProgramInPerformanceResponse* response) {
              UpdateProgramInPerformanceResult result;
              // Tests the response and not `success`, so the records of an answer that reports a
              // failure are passed on as well. Only a cancelled call yields an empty list
              // regardless of what was received.
              if (response != nullptr) {
                  for (const auto& record : response->record()) {
                      PerformanceUpdateRecord converted;
                      converted.performanceRowId = record.performance_row_id();
                      converted.backupRowId = record.backup_row_id();
                      // The names are copied out of the message because the response belongs to
                      // the call record and the result must not refer into it.
                      converted.oldProgramNames.assign(record.old_program_name().begin(),
                                                       record.old_program_name().end());
                      converted.newProgramNames.assign(record.new_program_name().begin(),
                                                       record.new_program_name().end());
                      result.push_back(std::move(converted));
                  }
              }
              callback(success, result);
          });
}

// `ids` is purely an output: nothing of it goes into the request. The closure keeps the bare
// pointer, so the set must outlive the call and must not be touched by other threads until the
// callback has run. Null is allowed and discards the returned ids.
void RemoteSoundLibrary::PerformSoundConversionTasks(SparseSet<long>* ids, ConversionType type,
                                                     ConversionCallback callback)
{
    ZarnProtocolMessage::PerformSoundConversionTasksRequest request;
    // The cast carries the number over unchanged, so the values of ConversionType and of the
    // message's Type have to agree; changing one enumeration means changing the other.
    request.set_type(static_cast<ZarnProtocolMessage::PerformSoundConversionTasksRequest::Type>(type));
    Start(mClient, &Stub::PerformSoundConversionTasks, request,
          [callback, ids](bool success, const ZarnProtocolMessage::PerformSoundConversionTasksResponse* response) {
              // ReadSet empties the target first, so a success replaces the former contents, while
              // a failure leaves them as they were. An answer of 3, 8, 5, 5 gives the single range
              // from 3 to 8, as the second pair's end is not above its start.
              if (success && ids != nullptr)
                  ReadSet(response->id_range(), *ids);
              callback(success, ids);
          });
}

// `report` must stay valid until the callback has run, since it is written through the pointer
// just before. It is replaced as a whole on success and left untouched on failure; null skips the
// text but still reports the outcome.
void RemoteSoundLibrary::GenerateReport(std::string* report, int reportType, ReportCallback callback)
{
    ZarnProtocolMessage::GenerateReportRequest request;
    request.set_report_type(reportType);
    Start(mClient, &Stub::GenerateReport, request,
          [callback, report](bool success, const ZarnProtocolMessage::GenerateReportResponse* response) {
              if (success && report != nullptr)
                  *report = response->generated_report();
              callback(success, report);
          });
}

void RemoteSoundLibrary::RemapMultiSampleReferences(const UuidNameMap& sources, const std::set<std::string>& targets,
                                                    std::string* log, RemapCallback callback)
{
    ZarnProtocolMessage::RemapMultiSampleReferencesRequest request;
    // Sources and targets are copied into the request here, so the caller may drop both as soon as
    // the function returns; `log`, in contrast, is kept as a pointer and must last until the
    // callback.
    WriteSources(sources, targets, request);
    Start(mClient, &Stub::RemapMultiSampleReferences, request,
          [callback, log](bool success, const ZarnProtocolMessage::RemapMultiSampleReferencesResponse* response) {
              if (success && log != nullptr)
                  *log = response->result_log();
              callback(success, log);
          });
}

void RemoteSoundLibrary::GetMultiSampleRemapTable(const UuidNameMap& sources, const std::set<std::string>& targets,
                                                  RemapTable* table, std::string* log, RemapTableCallback callback)
{
    ZarnProtocolMessage::GetMultiSampleRemapTableRequest request;
    WriteSources(sources, targets, request);
    Start(mClient, &Stub::GetMultiSampleRemapTable, request,
          [callback, table, log](bool success, const ZarnProtocolMessage::GetMultiSampleRemapTableResponse* response) {
              if (success) {
                  // The answer is merged into the table: entries already there stay, and one with
                  // the same source UUID is overwritten. A UUID field shorter than 16 bytes reads
                  // as the null UUID, so several such sources would end up under one key.
                  if (table != nullptr)
                      for (const auto& remap : response->remap_uuid())
                          (*table)[ReadUuid(remap.from_uuid())] = ReadUuid(remap.to_uuid());
                  if (log != nullptr)
                      *log = response->result_log();
              }
              callback(success, table, log);
          });
}

void RemoteSoundLibrary::GetCollectionMultiSampleList(UuidNameList* entries, const std::set<std::string>& bankNames,
                                                      MultiSampleListCallback callback)
{
    ZarnProtocolMessage::GetCollectionMultiSampleListRequest request;
    for (const std::string& bank : bankNames)
        request.add_from_bank_name(bank);
    Start(mClient, &Stub::GetCollectionMultiSampleList, request,
          [callback, entries](bool success,
                              const ZarnProtocolMessage::GetCollectionMultiSampleListResponse* response) {
              // Entries are appended and the list is not emptied first: a list of 2 entries and an
              // answer of 3 make 5. Callers that reuse a list must clear it before the call.
              if (success && entries != nullptr)
                  for (const auto& entry : response->uuid_name())
                      entries->emplace_back(ReadUuid(entry.uuid()), entry.name());
              callback(success, entries);
          });
}

} // namespace Quorvane
