/*
 * Performs the sound library's operations as blocking requests to the instrument and keeps a local
 * map of the collections, guarded by mCollectionMutex. The constructor fills the map, the
 * collection notifications keep it current, and SetCollectionPreload relies on what is known of a
 * collection to skip needless requests. Long lists are cut into batches that are sent in order and
 * stop at the first failure, so the work of earlier batches stands even when a method returns
 * false. Notifications update the map under the lock and reach the listeners after it is released.
 */
#include "API/Client/RemoteSoundLibrary.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "API/Client/Client.h"
#include "API/Client/ImportResultConversion.h"
#include "API/Client/RemoteSoundDatabaseView.h"
#include "API/Client/SoundLibraryWire.h"
#include "API/Client/StubCall.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.stub.h"
#include "System/KindNames.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::SoundLibraryService_Stub;
using namespace SoundLibraryWire;

// The shared pointer keeps the stub alive for as long as it is in use: in a single call the
// temporary lasts until the full expression ends, and the batched methods hold one in a local
// across all their batches.
std::shared_ptr<Stub> LibraryStub(Client& client)
{
    return GetStub(client, &Client::Stubs::soundLibrary);
}

Desktop::SoundLibraryBase::ImportedRecordInfo ConvertImportedRecord(const ZarnProtocolMessage::ImportedRecord& record)
{
    Desktop::SoundLibraryBase::ImportedRecordInfo info;
    info.uuid = ReadExactUuid(record.uuid());
    info.rowId = record.row_id();
    info.files.assign(record.file().begin(), record.file().end());
    info.fileDifferences.assign(record.file_difference().begin(), record.file_difference().end());
    info.name = record.name();
    info.hasVariation = record.has_variation();
    info.isUpdated = record.is_updated();
    info.alreadyExisted = record.already_existed();
    return info;
}

template <class Records>
void AppendImportedRecords(const Records& records, Desktop::SoundLibraryBase::ImportResult& result)
{
    // Records are added behind those already in the result, which lets the batched import collect
    // the answers of several requests.
    for (const auto& record : records)
        result.importedRecords.push_back(ConvertImportedRecord(record));
}

// A batch of the indexes [begin, end) of a list.
template <class Function>
bool ForEachBatch(std::size_t count, int batchSize, Function&& batch)
{
    // A batch size below 1 is raised to 1, because a step of 0 would never advance the loop.
    const std::size_t size = static_cast<std::size_t>(std::max(1, batchSize));
    // Five entries with a batch size of 2 give [0, 2), [2, 4) and [4, 5). A batch that returns
    // false ends the run, and the later ones are not sent.
    for (std::size_t begin = 0; begin < count; begin += size)
        if (!batch(begin, std::min(count, begin + size)))
            return false;
    // An empty list gets here without a single batch, so it counts as success and sends nothing.
    return true;
}

// The owner is looked up from the fifth byte of the collection's uuid, so the name is found
// without asking the instrument.
std::string OwnerNameOf(const Uuid& uuid)
{
    return GetBankOwnerName(uuid.GetBytes()[4]);
}

} // namespace

void ConvertImportFolderResponse(const ZarnProtocolMessage::ImportFolderResponse& response,
                                 Desktop::SoundLibraryBase::ImportResult& result)
{
    // The result is reset before it is filled, since AppendImportedRecords only adds and would
    // otherwise leave the records of an earlier import in front.
    result.Reset();
    result.filesImported = response.num_files_imported();
    result.recordsImported = response.num_records_imported();
    result.recordsUpdated = response.num_records_updated();
    result.objectInfosUpdated = response.num_object_infos_updated();
    result.pcmBankFilesImported = response.num_pcm_bank_files_imported();
    result.skippedFiles.assign(response.skipped_file().begin(), response.skipped_file().end());
    AppendImportedRecords(response.imported_record(), result);
}

RemoteSoundLibrary::RemoteSoundLibrary(Client& client) : mClient(client)
{
    // Registration comes before the fetch, so a collection added while GetAllCollectionInfo is
    // under way is not missed. The price is that the map may already have entries when the answer
    // arrives.
    mClient.AddServerMessageListener(1, this);
    ZarnProtocolMessage::GetAllCollectionInfoResponse response;
    // If the call fails, the object is still usable: its map holds just what notifications bring
    // in.
    if (!CallStub(LibraryStub(mClient).get(), &Stub::GetAllCollectionInfo,
                  ZarnProtocolMessage::GetAllCollectionInfoRequest(), response, mClient.GetRequestTimeout()))
        return;
    // The lock is taken only once the answer is here, so HandleServerMessage is not held up for
    // the length of the request.
    std::lock_guard<std::mutex> lock(mCollectionMutex);
    for (const auto& stored : response.collection_info()) {
        const Uuid uuid = ReadUuid(stored.uuid());
        // The first entry for a uuid wins, whether a notification put it there during the fetch or
        // the answer lists the uuid twice.
        if (mCollections.count(uuid) != 0)
            continue;
        CollectionInfo info;
        info.name = stored.name();
        info.ownerName = OwnerNameOf(uuid);
        info.storageSize = stored.storage_size_bytes();
        info.ramSize = stored.ram_size_bytes();
        info.preload = stored.preload();
        mCollections.emplace(uuid, std::move(info));
    }
}

RemoteSoundLibrary::~RemoteSoundLibrary()
{
    // Unregistering comes first, while the mutex and the map that HandleServerMessage works on
    // still exist.
    mClient.RemoveServerMessageListener(1, this);
}

// ----- Views. -----

Desktop::SoundDatabaseViewBase* RemoteSoundLibrary::CreateView(const ColumnList& readColumns,
                                                               const SortCondition& sortCondition,
                                                               const SearchCondition& searchCondition)
{
    // The empty reference makes a view that is not tied to a sound list. The library keeps no
    // pointer to it, so deleting it is left to the caller. The pointer is returned even if the
    // instrument did not create the view; its view id is then 0.
    return new RemoteSoundDatabaseView(mClient, ObjectReference(), readColumns, sortCondition, searchCondition);
}

Desktop::SoundDatabaseViewBase* RemoteSoundLibrary::CreateView()
{
    // Read columns and conditions are left as the base's default constructor sets them.
    return new RemoteSoundDatabaseView(mClient, ObjectReference());
}

// ----- Imports. -----

bool RemoteSoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
{
    ZarnProtocolMessage::ImportFolderRequest request;
    request.set_path(WritePath(options.path));
    request.set_make_unique(options.makeUnique);
    request.set_sound_list_name_to_create(options.soundListNameToCreate);
    request.set_dry_run(options.dryRun);
    ZarnProtocolMessage::ImportFolderResponse response;
    // A failed folder import leaves the caller's result as it was, because the reset happens
    // inside the conversion. ImportFile below resets before it sends, so there a failure leaves a
    // freshly reset result.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::ImportFolder, request, response, mClient.GetTransferTimeout()))
        return false;
    ConvertImportFolderResponse(response, result);
    return true;
}

bool RemoteSoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    result.Reset();
    ZarnProtocolMessage::ImportFileRequest request;
    request.set_path(WritePath(options.path));
    request.set_make_unique(options.makeUnique);
    request.set_sound_list_name_to_create(options.soundListNameToCreate);
    request.set_dry_run(options.dryRun);
    ZarnProtocolMessage::ImportFileResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::ImportFile, request, response, mClient.GetTransferTimeout()))
        return false;
    // The request names exactly one file, so a success is counted as one file here instead of
    // being read from the answer.
    result.filesImported = 1;
    result.recordsImported = response.num_records_imported();
    result.recordsUpdated = response.num_records_updated();
    result.objectInfosUpdated = response.num_object_infos_updated();
    result.pcmBankFilesImported = response.num_pcm_bank_files_imported();
    AppendImportedRecords(response.imported_record(), result);
    return true;
}

bool RemoteSoundLibrary::ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                          ImportResult& result)
{
    // The batched overload only adds to the result, so the reset has to be done here.
    result.Reset();
    return ImportFromBuffer(std::vector<std::string>{buffer}, options, result, 1);
}

bool RemoteSoundLibrary::ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                          ImportResult& result, int batchSize)
{
    // The result is not reset: the figures are added to what the caller passes in, so start with a
    // reset one unless a running total is wanted.
    const std::shared_ptr<Stub> stub = LibraryStub(mClient);
    return ForEachBatch(buffers.size(), batchSize, [&](std::size_t begin, std::size_t end) {
        ZarnProtocolMessage::ImportFromBufferRequest request;
        for (std::size_t i = begin; i < end; ++i)
            request.add_buffer(buffers[i]);
        // Of the options, only these two are sent with buffers; the path and the name of a sound
        // list to create have no effect here.
        request.set_make_unique(options.makeUnique);
        request.set_dry_run(options.dryRun);
        ZarnProtocolMessage::ImportFromBufferResponse response;
        // A batch must bring back one record for each buffer. Three buffers answered with two
        // records count as a failure, and nothing of that batch is added to the result, while the
        // figures of the batches before it remain.
        if (!CallStubOk(stub.get(), &Stub::ImportFromBuffer, request, response, mClient.GetTransferTimeout())
            || response.imported_record_size() != static_cast<int>(end - begin))
            return false;
        result.recordsImported += response.num_records_imported();
        result.recordsUpdated += response.num_records_updated();
        AppendImportedRecords(response.imported_record(), result);
        return true;
    });
}

bool RemoteSoundLibrary::UpdateObjectInfo(const ZarnProtocolMessage::ObjectInfo& info, std::int64_t& rowId)
{
    SparseSet<long> updated;
    // One info goes through the batched overload as a single batch of one, so both forms share the
    // same request code.
    if (!UpdateObjectInfo(std::vector<ZarnProtocolMessage::ObjectInfo>{info}, updated, 1))
        return false;
    // The row id is the start of the first range: an answer covering just row 12 is [12, 13) and
    // gives 12. An OK answer that names no row gives 0 and still returns true, so check the id as
    // well as the return value.
    rowId = updated.IsEmpty() ? 0 : updated.GetRange(0).first;
    return true;
}

bool RemoteSoundLibrary::UpdateObjectInfo(const std::vector<ZarnProtocolMessage::ObjectInfo>& infos,
                                          SparseSet<long>& updated, int batchSize)
{
    // The set is emptied once, before the first batch. After a failure it holds the rows updated
    // by the batches that did succeed.
    updated.Clear();
    const std::shared_ptr<Stub> stub = LibraryStub(mClient);
    return ForEachBatch(infos.size(), batchSize, [&](std::size_t begin, std::size_t end) {
        ZarnProtocolMessage::UpdateObjectInfoRequest request;
        for (std::size_t i = begin; i < end; ++i)
            *request.add_object_info() = infos[i];
        ZarnProtocolMessage::UpdateObjectInfoResponse response;
        if (!CallStubOk(stub.get(), &Stub::UpdateObjectInfo, request, response, mClient.GetTransferTimeout()))
            return false;
        // Each answer is read into a set of its own and then merged range by range, so the rows of
        // earlier batches stay in the total. A first batch answering [10, 12) and a second
        // answering [12, 14) leave rows 10 to 13.
        SparseSet<long> batch;
        ReadSet(response.updated_row_id_sparse_set(), batch);
        for (const auto& [first, last] : batch.GetRanges())
            updated.AddRange(first, last);
        return true;
    });
}

// ----- Exports, duplicates and deletions. -----

bool RemoteSoundLibrary::ExportToBuffer(const std::vector<std::int64_t>& rowIds, std::vector<std::string>& buffers,
                                        int batchSize)
{
    // Old content is dropped even if the export then fails. After a failure the list holds the
    // buffers of the batches that were complete.
    buffers.clear();
    const std::shared_ptr<Stub> stub = LibraryStub(mClient);
    return ForEachBatch(rowIds.size(), batchSize, [&](std::size_t begin, std::size_t end) {
        ZarnProtocolMessage::ExportToBufferRequest request;
        for (std::size_t i = begin; i < end; ++i)
            request.add_row_id(rowIds[i]);
        ZarnProtocolMessage::ExportToBufferResponse response;
        // A batch answered with too few or too many buffers is refused as a whole, so a return of
        // true means as many buffers as row ids.
        if (!CallStubOk(stub.get(), &Stub::ExportToBuffer, request, response, mClient.GetTransferTimeout())
            || response.buffer_size() != static_cast<int>(end - begin))
            return false;
        // The strings are moved out of the response, which is discarded right after, to avoid
        // copying what may be large buffers.
        for (std::string& buffer : *response.mutable_buffer())
            buffers.push_back(std::move(buffer));
        return true;
    });
}

bool RemoteSoundLibrary::ExportToBuffer(std::int64_t rowId, std::string& buffer)
{
    ZarnProtocolMessage::ExportToBufferRequest request;
    request.add_row_id(rowId);
    ZarnProtocolMessage::ExportToBufferResponse response;
    // The single export waits for the request timeout, not the transfer timeout of the batched
    // form. The caller's buffer changes only when exactly one buffer came back.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::ExportToBuffer, request, response, mClient.GetRequestTimeout())
        || response.buffer_size() != 1)
        return false;
    buffer = std::move(*response.mutable_buffer(0));
    return true;
}

bool RemoteSoundLibrary::DuplicateSound(const std::vector<std::int64_t>& rowIds, const DuplicateOptions& options,
                                        DuplicateResult& result, int batchSize)
{
    // The result is not cleared, so ids from an earlier call stay in front of the new ones.
    const std::shared_ptr<Stub> stub = LibraryStub(mClient);
    return ForEachBatch(rowIds.size(), batchSize, [&](std::size_t begin, std::size_t end) {
        ZarnProtocolMessage::DuplicateSoundRequest request;
        for (std::size_t i = begin; i < end; ++i)
            request.add_source_id(rowIds[i]);
        request.set_should_rename(options.rename);
        request.set_should_clear_write_protect(options.clearWriteProtect);
        ZarnProtocolMessage::DuplicateSoundResponse response;
        if (!CallStubOk(stub.get(), &Stub::DuplicateSound, request, response, mClient.GetTransferTimeout()))
            return false;
        // Rows that could not be duplicated are listed in failedIds and do not make the call fail.
        // A return of true therefore means that the batches were answered with OK, not that each
        // sound has a copy.
        result.resultIds.insert(result.resultIds.end(), response.result_id().begin(), response.result_id().end());
        result.failedIds.insert(result.failedIds.end(), response.failed_id().begin(), response.failed_id().end());
        for (const std::string& uuid : response.result_uuid())
            result.resultUuids.push_back(ReadUuid(uuid));
        return true;
    });
}

bool RemoteSoundLibrary::DeleteSound(const std::vector<std::int64_t>& rowIds, int batchSize)
{
    return ForEachBatch(rowIds.size(), batchSize, [&](std::size_t begin, std::size_t end) {
        // Each batch becomes a set of ranges, so an id listed twice within one batch is sent once.
        SparseSet<long> batch;
        // A row is added as the range [id, id + 1), for example 7 as [7, 8). The largest 64-bit
        // value is left out because adding 1 to it would overflow.
        for (std::size_t i = begin; i < end; ++i)
            if (rowIds[i] != std::numeric_limits<std::int64_t>::max())
                batch.AddRange(static_cast<long>(rowIds[i]), static_cast<long>(rowIds[i] + 1));
        return DeleteSound(batch);
    });
}

bool RemoteSoundLibrary::DeleteSound(const SparseSet<long>& ids)
{
    // The whole set goes out as one request under the request timeout. The list overload above
    // calls this once for each batch, which gives every batch a deadline of its own.
    ZarnProtocolMessage::DeleteSoundRequest request;
    WriteSet(ids, request.mutable_id_range());
    ZarnProtocolMessage::DeleteSoundResponse response;
    return CallStubOk(LibraryStub(mClient).get(), &Stub::DeleteSound, request, response, mClient.GetRequestTimeout());
}

bool RemoteSoundLibrary::DeleteAllSoundsForType(const DataTypeList& dataTypes)
{
    ZarnProtocolMessage::DeleteAllSoundsForTypeRequest request;
    for (const DataType type : dataTypes)
        request.add_data_type(type);
    ZarnProtocolMessage::DeleteAllSoundsForTypeResponse response;
    // One request covers all the types, and it is given the longer-running transfers' timeout
    // instead of the request timeout that DeleteSound uses.
    return CallStubOk(LibraryStub(mClient).get(), &Stub::DeleteAllSoundsForType, request, response,
                      mClient.GetTransferTimeout());
}

// ----- Metadata and tags. -----

bool RemoteSoundLibrary::UpdateMetadata(const SparseSet<long>& ids, ColumnSet columns, const Record& example)
{
    ZarnProtocolMessage::UpdateMetadataRequest request;
    WriteSet(ids, request.mutable_id_range());
    // The columns tell which fields of the example record are meant; the record itself is sent
    // complete.
    for (const Column column : columns)
        request.add_column_to_update(column);
    // The set was passed by value, so this empties the local copy alone and the caller's columns
    // are unaffected.
    columns.clear();
    *request.mutable_example_record() = example;
    ZarnProtocolMessage::UpdateMetadataResponse response;
    return CallStubOk(LibraryStub(mClient).get(), &Stub::UpdateMetadata, request, response,
                      mClient.GetTransferTimeout());
}

bool RemoteSoundLibrary::AddTag(const SparseSet<long>& ids, const std::vector<std::string>& tags)
{
    ZarnProtocolMessage::AddTagRequest request;
    // Rows and tags are two independent lists, not pairs: ten rows and three tags make one request
    // in which the tags apply to the rows as a whole. RemoveTag builds its request the same way.
    WriteSet(ids, request.mutable_id_range());
    for (const std::string& tag : tags)
        request.add_tag(tag);
    ZarnProtocolMessage::AddTagResponse response;
    return CallStubOk(LibraryStub(mClient).get(), &Stub::AddTag, request, response, mClient.GetRequestTimeout());
}

bool RemoteSoundLibrary::RemoveTag(const SparseSet<long>& ids, const std::vector<std::string>& tags)
{
    ZarnProtocolMessage::RemoveTagRequest request;
    WriteSet(ids, request.mutable_id_range());
    for (const std::string& tag : tags)
        request.add_tag(tag);
    ZarnProtocolMessage::RemoveTagResponse response;
    return CallStubOk(LibraryStub(mClient).get(), &Stub::RemoveTag, request, response, mClient.GetRequestTimeout());
}

bool RemoteSoundLibrary::RebuildDatabase(ImportResult& result)
{
    result.Reset();
    ZarnProtocolMessage::RebuildDatabaseResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::RebuildDatabase, ZarnProtocolMessage::RebuildDatabaseRequest(),
                    response, mClient.GetRequestTimeout()))
        return false;
    // Just these two figures are taken from the answer; the other fields stay as Reset left them.
    result.filesImported = response.num_files_imported();
    result.recordsImported = response.num_records_imported();
    return true;
}

// ----- Records. -----

namespace {

// The returned record moved into the caller's: swapped when both live on
// one arena, else copied (an empty record when none came).
void TakeRecord(ZarnProtocolMessage::SoundDatabase::Record* returned,
                ZarnProtocolMessage::SoundDatabase::Record& record)
{
    // An answer without a record empties the caller's, so no stale fields from an earlier read
    // survive a successful call.
    if (returned == nullptr) {
        record.Clear();
        return;
    }
    // Swapping exchanges the contents without copying, which needs both messages to have the same
    // memory owner. Two messages that are on no arena both report null and so count as the same;
    // otherwise the assignment makes a deep copy.
    if (returned->GetArena() == record.GetArena())
        record.Swap(returned);
    else
        record = *returned;
}

} // namespace

bool RemoteSoundLibrary::ReadRecord(const Uuid& uuid, Record& record)
{
    ZarnProtocolMessage::ReadRecordRequest request;
    request.set_uuid(uuid.ToBuffer());
    ZarnProtocolMessage::ReadRecordResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::ReadRecord, request, response, mClient.GetRequestTimeout()))
        return false;
    // Presence is tested first because mutable_record would create an empty record when there is
    // none. An OK answer without a record thus returns true with an empty record, so true alone
    // does not prove that the uuid was found.
    TakeRecord(response.has_record() ? response.mutable_record() : nullptr, record);
    return true;
}

bool RemoteSoundLibrary::ReadRecord(std::int64_t rowId, Record& record)
{
    ZarnProtocolMessage::ReadRecordRequest request;
    // Only the key differs from the uuid overload: here the row id is set and the uuid is left
    // out.
    request.set_row_id(rowId);
    ZarnProtocolMessage::ReadRecordResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::ReadRecord, request, response, mClient.GetRequestTimeout()))
        return false;
    TakeRecord(response.has_record() ? response.mutable_record() : nullptr, record);
    return true;
}

bool RemoteSoundLibrary::ReadMultipleRecords(const SparseSet<long>& ids, RecordList& records)
{
    ZarnProtocolMessage::ReadMultipleRecordsRequest request;
    WriteSet(ids, request.mutable_row_id());
    ZarnProtocolMessage::ReadMultipleRecordsResponse response;
    // The number of records must equal the number of rows asked for. For the ranges [3, 5) and [9,
    // 10), which are three rows, two records are a failure, and the caller's list is left as it
    // was.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::ReadMultipleRecords, request, response,
                    mClient.GetRequestTimeout())
        || static_cast<std::int64_t>(response.record_size()) != ids.Count())
        return false;
    records.Clear();
    // The records are moved one at a time into the caller's list, which may live on an arena that
    // the response does not share; protobuf then copies instead of moving.
    for (auto& record : *response.mutable_record())
        *records.Add() = std::move(record);
    return true;
}

bool RemoteSoundLibrary::GetExampleRecord(const SparseSet<long>& ids, ColumnSet& columns, Record& record)
{
    ZarnProtocolMessage::GetExampleRecordRequest request;
    WriteSet(ids, request.mutable_id_range());
    for (const Column column : columns)
        request.add_column(column);
    ZarnProtocolMessage::GetExampleRecordResponse response;
    // The call and its result are judged separately because they leave the columns in different
    // states. A failed call leaves them untouched, an answer other than RESULT_OK empties them,
    // and an OK answer replaces them with the columns it lists. The record changes in the last
    // case only.
    const bool answered = CallStub(LibraryStub(mClient).get(), &Stub::GetExampleRecord, request, response,
                                   mClient.GetRequestTimeout());
    if (!answered)
        return false;
    columns.clear();
    if (response.result() != ZarnProtocolMessage::RESULT_OK)
        return false;
    for (const int column : response.column())
        columns.insert(static_cast<Column>(column));
    TakeRecord(response.has_record() ? response.mutable_record() : nullptr, record);
    return true;
}

bool RemoteSoundLibrary::GetIdsMatchingDataTypes(const DataTypeList& dataTypes, SparseSet<long>& ids)
{
    ZarnProtocolMessage::GetIdsMatchingDataTypesRequest request;
    for (const DataType type : dataTypes)
        request.add_data_type(type);
    ZarnProtocolMessage::GetIdsMatchingDataTypesResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetIdsMatchingDataTypes, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    ReadSet(response.row_id_sparse_set(), ids);
    return true;
}

bool RemoteSoundLibrary::GetRowIdsForUuids(const std::vector<Uuid>& uuids, std::vector<std::int64_t>& rowIds)
{
    ZarnProtocolMessage::GetRowIdsForUuidsRequest request;
    for (const Uuid& uuid : uuids)
        request.add_uuid(uuid.ToBuffer());
    ZarnProtocolMessage::GetRowIdsForUuidsResponse response;
    // One row id is expected for each uuid, since callers have nothing but the position to match
    // them by. An answer of another length is refused and rowIds keeps its old content.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetRowIdsForUuids, request, response,
                    mClient.GetRequestTimeout())
        || response.row_id_size() != static_cast<int>(uuids.size()))
        return false;
    rowIds.assign(response.row_id().begin(), response.row_id().end());
    return true;
}

// ----- Multisamples and collections. -----

bool RemoteSoundLibrary::GetCollectionMultiSampleList(UuidNameList& entries, const std::set<std::string>& bankNames)
{
    ZarnProtocolMessage::GetCollectionMultiSampleListRequest request;
    for (const std::string& bank : bankNames)
        request.add_from_bank_name(bank);
    ZarnProtocolMessage::GetCollectionMultiSampleListResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetCollectionMultiSampleList, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    // The entries are added behind those the list already holds; clear it first if only this
    // answer is wanted.
    for (const auto& entry : response.uuid_name())
        entries.emplace_back(ReadUuid(entry.uuid()), entry.name());
    return true;
}

std::int32_t RemoteSoundLibrary::RemapMultiSampleReferences(const UuidNameMap& sources,
                                                            const std::set<std::string>& targets, std::string& log)
{
    ZarnProtocolMessage::RemapMultiSampleReferencesRequest request;
    WriteSources(sources, targets, request);
    ZarnProtocolMessage::RemapMultiSampleReferencesResponse response;
    // CallStub is used so that the log can be handed over even when the instrument reports a
    // failure. If the call itself fails, the log keeps its old text.
    if (!CallStub(LibraryStub(mClient).get(), &Stub::RemapMultiSampleReferences, request, response,
                  mClient.GetRequestTimeout()))
        return 0;
    log = response.result_log();
    // A return of 0 can mean that nothing was changed, that the instrument refused, or that the
    // call failed; only the log can tell more.
    return response.result() == ZarnProtocolMessage::RESULT_OK ? response.num_multi_sample_references_changed() : 0;
}

bool RemoteSoundLibrary::GetMultiSampleRemapTable(const UuidNameMap& sources, const std::set<std::string>& targets,
                                                  RemapTable& table, std::string& log)
{
    ZarnProtocolMessage::GetMultiSampleRemapTableRequest request;
    WriteSources(sources, targets, request);
    ZarnProtocolMessage::GetMultiSampleRemapTableResponse response;
    // kRemapTableDeadlineMs is a lower limit for the wait: a shorter request timeout is raised to
    // it, and a longer one is kept.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetMultiSampleRemapTable, request, response,
                    std::max(mClient.GetRequestTimeout(), kRemapTableDeadlineMs)))
        return false;
    // The answer is merged into the table. A source uuid that is already there gets its new
    // target, and the other entries stay.
    for (const auto& remap : response.remap_uuid())
        table[ReadUuid(remap.from_uuid())] = ReadUuid(remap.to_uuid());
    log = response.result_log();
    return true;
}

bool RemoteSoundLibrary::GetCollectionNames(const DataTypeList& dataTypes, std::vector<std::string>& names)
{
    ZarnProtocolMessage::GetCollectionNamesRequest request;
    for (const DataType type : dataTypes)
        request.add_data_type(type);
    ZarnProtocolMessage::GetCollectionNamesResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetCollectionNames, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    // The list is replaced in one step after success, so a failed request leaves the old names
    // standing.
    names.assign(response.collection_name().begin(), response.collection_name().end());
    return true;
}

bool RemoteSoundLibrary::GetUniqueStringValues(Column column, std::set<std::string>& values, DataType dataType)
{
    ZarnProtocolMessage::GetUniqueStringValuesRequest request;
    request.set_column(column);
    request.set_data_type(dataType);
    ZarnProtocolMessage::GetUniqueStringValuesResponse response;
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetUniqueStringValues, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    // The old values go only after an OK answer. The set then sorts the new ones and drops
    // repeats, so the order of the answer is lost.
    values.clear();
    values.insert(response.value().begin(), response.value().end());
    return true;
}

bool RemoteSoundLibrary::SetCollectionPreload(const Uuid& collection, bool preload)
{
    CollectionInfo info;
    // A collection that is not known counts as not preloaded. Asking to switch preload off for it
    // returns true without a request, while asking to switch it on is sent to the instrument.
    const bool preloaded = FindCollection(collection, info) && info.preload;
    if (preloaded == preload)
        return true;
    ZarnProtocolMessage::SetCollectionPreloadRequest request;
    request.set_collection_uuid(collection.ToBuffer());
    request.set_preload(preload);
    ZarnProtocolMessage::SetCollectionPreloadResponse response;
    // The known preload flag is not touched here. It follows when the preload notification reaches
    // HandleServerMessage, so a repeated call before that sends the request again.
    return CallStubOk(LibraryStub(mClient).get(), &Stub::SetCollectionPreload, request, response,
                      mClient.GetRequestTimeout());
}

std::uint64_t RemoteSoundLibrary::GetTotalWaveMotionDataSize()
{
    ZarnProtocolMessage::GetTotalWaveMotionDataSizeResponse response;
    // A failed request gives 0, which looks the same as an instrument that holds no such data.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetTotalWaveMotionDataSize,
                    ZarnProtocolMessage::GetTotalWaveMotionDataSizeRequest(), response, mClient.GetRequestTimeout()))
        return 0;
    return response.size_bytes();
}

bool RemoteSoundLibrary::GetStorageSize(const SparseSet<long>& ids, std::uint64_t& size)
{
    ZarnProtocolMessage::GetStorageSizeRequest request;
    WriteSet(ids, request.mutable_row_id());
    ZarnProtocolMessage::GetStorageSizeResponse response;
    // If the call fails, size keeps its old value; if the instrument answers with an error, size
    // becomes 0. Both return false, so use the size only after true.
    if (!CallStub(LibraryStub(mClient).get(), &Stub::GetStorageSize, request, response, mClient.GetRequestTimeout()))
        return false;
    if (response.result() != ZarnProtocolMessage::RESULT_OK) {
        size = 0;
        return false;
    }
    size = response.total_size_bytes();
    return true;
}

void RemoteSoundLibrary::GetInstruments(DataType dataType, std::vector<std::pair<std::string, std::string>>& categories,
                                        int& presetCount)
{
    ZarnProtocolMessage::GetInstrumentsRequest request;
    request.set_data_type(dataType);
    ZarnProtocolMessage::GetInstrumentsResponse response;
    // There is no return value to report a failure: the categories and presetCount simply stay as
    // they were, so give presetCount a value before the call.
    if (!CallStubOk(LibraryStub(mClient).get(), &Stub::GetInstruments, request, response,
                    mClient.GetRequestTimeout()))
        return;
    // Main and sub categories are parallel lists, joined by position. Where the second is shorter
    // the gap is filled with an empty text: three main and two sub categories give a third pair
    // with no sub category. The pairs are added to those already in the list.
    for (int i = 0; i < response.main_category_size(); ++i)
        categories.emplace_back(response.main_category(i),
                                i < response.sub_category_size() ? response.sub_category(i) : std::string());
    presetCount = response.num_presets();
}

// ----- Notifications. -----

void RemoteSoundLibrary::HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    using ZarnProtocolMessage::ServerPublishMessage;
    // The sound cases only pass the ids on, since no sounds are kept here. The collection cases
    // change the map first and tell the listeners once the lock is released, so a callback can use
    // methods that take mCollectionMutex.
    switch (message.server_message_type_case()) {
    case ServerPublishMessage::kSoundLibrarySoundAdded: {
        SparseSet<long> ids;
        ReadSet(message.sound_library_sound_added().id_range(), ids);
        NotifyListeners(&Listener::SoundsAdded, ids);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySoundRemoved: {
        SparseSet<long> ids;
        ReadSet(message.sound_library_sound_removed().id_range(), ids);
        NotifyListeners(&Listener::SoundsRemoved, ids);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySoundChanged: {
        SparseSet<long> ids;
        ReadSet(message.sound_library_sound_changed().id_range(), ids);
        NotifyListeners(&Listener::SoundsChanged, ids);
        break;
    }
    case ServerPublishMessage::kSoundLibraryCollectionAdded: {
        const auto& added = message.sound_library_collection_added();
        // Names and uuids belong together by position. With unequal lengths the pairing cannot be
        // trusted, so the whole message is dropped.
        if (added.name_size() != added.uuid_size())
            break;
        CollectionNameMap collections;
        {
            std::lock_guard<std::mutex> lock(mCollectionMutex);
            for (int i = 0; i < added.uuid_size(); ++i) {
                Uuid uuid;
                // A text that does not parse names no collection: that entry
                // is dropped, the others go on.
                if (!Uuid::TryParse(added.uuid(i), uuid))
                    continue;
                // A known collection keeps its entry with the sizes and the preload flag from the
                // first fetch. A new one starts with sizes of 0 and preload off, because only its
                // name and uuid are taken from the message.
                if (mCollections.count(uuid) == 0)
                    mCollections.emplace(uuid, CollectionInfo{added.name(i), OwnerNameOf(uuid), 0, 0, false});
                // The listeners are told of collections the map already knew as well, under the
                // name given in this message.
                collections.emplace(uuid, added.name(i));
            }
        }
        NotifyListeners(&Listener::CollectionsAdded, collections);
        break;
    }
    case ServerPublishMessage::kSoundLibraryCollectionRemoved: {
        const auto& removed = message.sound_library_collection_removed();
        // As with additions, lists of unequal length cannot be paired and the message is ignored.
        if (removed.name_size() != removed.uuid_size())
            break;
        CollectionNameMap collections;
        {
            std::lock_guard<std::mutex> lock(mCollectionMutex);
            for (int i = 0; i < removed.uuid_size(); ++i) {
                Uuid uuid;
                if (!Uuid::TryParse(removed.uuid(i), uuid))
                    continue;
                // Erasing a uuid that is not in the map does nothing, and the removal is still
                // passed on to the listeners.
                mCollections.erase(uuid);
                collections.emplace(uuid, removed.name(i));
            }
        }
        NotifyListeners(&Listener::CollectionsRemoved, collections);
        break;
    }
    case ServerPublishMessage::kSoundLibraryCollectionPreloadChanged: {
        const auto& changed = message.sound_library_collection_preload_changed();
        const Uuid uuid = ReadUuid(changed.uuid());
        bool tell = false;
        {
            std::lock_guard<std::mutex> lock(mCollectionMutex);
            const auto found = mCollections.find(uuid);
            // Only a real change is passed on: a collection that is not in the map, or one whose
            // flag already has this value, ends here without a call.
            if (found != mCollections.end() && found->second.preload != changed.preload()) {
                found->second.preload = changed.preload();
                tell = true;
            }
        }
        // The decision was made under the lock, but the call is made outside it, with the values
        // from the message and not from the map entry, which may have changed or gone by now.
        if (tell)
            NotifyListeners(&Listener::CollectionPreloadChanged, uuid, changed.preload());
        break;
    }
    // Other kinds of message are expected here, since other listeners share this registration id;
    // the mixer feedback, for one, registers under the same number.
    default:
        break;
    }
}

} // namespace Quorvane
