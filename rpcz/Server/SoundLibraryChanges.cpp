/*
 * Turns sound-library requests into calls on the library interface and copies the results back
 * into protobuf responses. A request first passes through the small converters of the unnamed
 * namespace, then a public function makes the library call and fills in counters, ids and records.
 * Imports, object-info updates and exports ask InstrumentLibrary for the concrete class first, and
 * what they do next depends on whether that cast succeeds. Where the library reports failure, the
 * function sets the result and returns before it copies any counter. Nothing is kept between calls
 * and no lock is taken, so the caller must hold whatever lock an operation needs.
 */
#include "rpcz/Server/SoundLibraryChanges.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Database/ImportOptions.h"
#include "Database/ImportResult.h"
#include "Database/SoundLibrary.h"
#include "Database/SoundLibraryBase.h"
#include "Database/SparseSet.h"
#include "Storage/Uuid.h"
#include "rpcz/Server/SparseSetWire.h"

namespace Quorvane::SoundLibraryChanges {

namespace Msg = ZarnProtocolMessage;

namespace {

using ImportResult = SoundLibraryBase::ImportResult;

// The instrument's own library, for the operations only it has; null for
// any other implementation of the interface.
SoundLibrary* InstrumentLibrary(SoundLibraryBase& library)
{
    // The pointer form of dynamic_cast gives null on a mismatch, where the reference form would
    // throw; callers branch on that null.
    return dynamic_cast<SoundLibrary*>(&library);
}

// Exactly 16 bytes give that UUID; any other length the null UUID.
Uuid UuidOfBytes(const std::string& bytes)
{
    Uuid uuid;
    // The answer of UuidFromBuffer is not looked at, so callers cannot tell a malformed field from
    // a null UUID that the client sent.
    UuidFromBuffer(bytes, uuid);
    return uuid;
}

// The request's sources as the library takes them: one entry per UUID,
// ascending, the name of the last request entry with that UUID.
SoundLibraryBase::UuidNameList RemapSources(const google::protobuf::RepeatedPtrField<Msg::UuidName>& entries)
{
    // The map does the sorting and the merging. Entries with a malformed UUID share the null key,
    // so several of them collapse into one.
    std::map<Uuid, std::string> table;
    // Assigning through operator[] lets the later entry win; emplace would keep the first. For
    // example (A, x), (B, y), (A, z) ends as (A, z), (B, y) when A sorts before B.
    for (const Msg::UuidName& entry : entries)
        table[UuidOfBytes(entry.uuid())] = entry.name();
    return SoundLibraryBase::UuidNameList(table.begin(), table.end());
}

// Sorts the names and merges repeated ones; use NameList where order or repetition must survive.
std::set<std::string> NameSet(const google::protobuf::RepeatedPtrField<std::string>& names)
{
    return std::set<std::string>(names.begin(), names.end());
}

// Keeps the request's order and its duplicates, unlike NameSet.
std::vector<std::string> NameList(const google::protobuf::RepeatedPtrField<std::string>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

// Fields of ImportOptions that are not set here keep their defaults. The path is neither checked
// nor made absolute.
ImportOptions MakeImportOptions(const std::string& path, const std::string& soundListName, bool makeUnique,
                                bool dryRun)
{
    ImportOptions options;
    options.path = std::filesystem::path(path);
    options.soundListNameToCreate = soundListName;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    return options;
}

// Prefers the instrument's own operation, which takes the whole options object. The interface's
// form has no parameter for soundListNameToCreate, so that name reaches a library through the
// first branch alone.
bool CallImportFile(SoundLibraryBase& library, const ImportOptions& options, ImportResult& result)
{
    if (SoundLibrary* own = InstrumentLibrary(library))
        return own->ImportFile(options, result);
    return library.ImportFile(options.path.string(), options.makeUnique, options.dryRun, result);
}

// Chooses between the two forms in the same way as CallImportFile; a new option has to be
// considered in both.
bool CallImportFolder(SoundLibraryBase& library, const ImportOptions& options, ImportResult& result)
{
    if (SoundLibrary* own = InstrumentLibrary(library))
        return own->ImportFolder(options, result);
    return library.ImportFolder(options.path.string(), options.makeUnique, options.dryRun, result);
}

// Appends to the response's list without clearing it, so the caller hands in the list of a fresh
// response.
void CopyImportedRecords(const ImportResult& result,
                         google::protobuf::RepeatedPtrField<Msg::ImportedRecord>& records)
{
    // Protobuf counts elements in int, hence the cast. Reserving saves regrowing the pointer
    // array; the records themselves are still created one by one below.
    records.Reserve(static_cast<int>(result.importedRecords.size()));
    for (const ImportedRecordInfo& info : result.importedRecords) {
        Msg::ImportedRecord& record = *records.Add();
        record.set_uuid(info.uuid.ToBuffer());
        record.set_row_id(info.rowId);
        // The files and their difference flags travel as two separate lists whose lengths are not
        // compared here. A reader that pairs them by index relies on the library having filled
        // both alike.
        for (const std::string& file : info.files)
            record.add_file(file);
        for (bool difference : info.fileDifference)
            record.add_file_difference(difference);
        record.set_has_variation(info.hasVariation);
        record.set_is_updated(info.isUpdated);
        record.set_already_existed(info.alreadyExisted);
        record.set_name(info.name);
    }
}

// Spells the six characters out instead of calling std::isspace, whose answer depends on the
// locale and which is undefined for negative char values, such as the bytes of non-ASCII UTF-8
// text where char is signed.
bool IsAsciiWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The folder of an export request without its trailing ASCII white space.
std::filesystem::path ExportFolder(const std::string& folderPath)
{
    std::size_t end = folderPath.size();
    // Walks back from the end, so leading and inner white space stays. "/a/b" followed by a space
    // and a newline has 6 characters; end goes from 6 to 4 and "/a/b" remains. Text of white space
    // alone stops at end 0 and gives an empty path.
    while (end > 0 && IsAsciiWhiteSpace(folderPath[end - 1]))
        --end;
    return std::filesystem::path(folderPath.substr(0, end));
}

// Prints the reason but leaves the answer to the caller, which must test the pointer before it
// uses it.
SoundLibrary* RequireInstrumentLibraryToExport(SoundLibraryBase& library)
{
    SoundLibrary* own = InstrumentLibrary(library);
    if (own == nullptr)
        std::cerr << "ERROR: this sound library cannot export to folders" << std::endl;
    return own;
}

// The bytes a length-delimited entry of a field numbered below 16 adds to a
// serialised message.
std::size_t EntryBytes(std::size_t length)
{
    // A varint carries 7 bits per byte, so each further group of 7 bits in the length costs one
    // more byte. Length 300 leaves 2 after the first shift, which makes 2 varint bytes and 1 + 2 +
    // 300 = 303 in total; length 0 still costs 2 bytes.
    std::size_t varint = 1;
    for (std::size_t rest = length >> 7; rest != 0; rest >>= 7)
        ++varint;
    // The leading 1 is the tag. It fits one byte just for field numbers below 16, because three of
    // its seven usable bits hold the wire type.
    return 1 + varint + length;
}

} // namespace

// ----- Multisample remapping -----

void GetMultiSampleRemapTable(SoundLibraryBase& library, const Msg::GetMultiSampleRemapTableRequest& request,
                              Msg::GetMultiSampleRemapTableResponse& response)
{
    std::string log;
    std::map<Uuid, Uuid> table;
    library.GetMultiSampleRemapTable(RemapSources(request.source_uuid_name()), NameSet(request.target_bank_name()),
                                     log, table);
    // Walking the std::map yields the pairs ascending by source UUID, as the header promises; an
    // unordered container here would break that.
    for (const auto& [from, to] : table) {
        Msg::RemapUuid& entry = *response.add_remap_uuid();
        entry.set_from_uuid(from.ToBuffer());
        entry.set_to_uuid(to.ToBuffer());
    }
    response.set_result_log(log);
    response.set_result(Msg::RESULT_OK);
}

void RemapMultiSampleReferences(SoundLibraryBase& library, const Msg::RemapMultiSampleReferencesRequest& request,
                                Msg::RemapMultiSampleReferencesResponse& response)
{
    std::string log;
    // Starts at 0 so that a library which leaves it untouched is reported as no changes and not as
    // an indeterminate number.
    int changed = 0;
    library.RemapMultiSampleReferences(RemapSources(request.source_uuid_name()), NameSet(request.target_bank_name()),
                                       log, changed);
    response.set_result_log(log);
    response.set_num_multi_sample_references_changed(changed);
    response.set_result(Msg::RESULT_OK);
}

// ----- Imports -----

void ImportFile(SoundLibraryBase& library, const Msg::ImportFileRequest& request, Msg::ImportFileResponse& response)
{
    ImportResult result;
    const ImportOptions options = MakeImportOptions(request.path(), request.sound_list_name_to_create(),
                                                    request.make_unique(), request.dry_run());
    // Returns before the counters are copied, so whatever the library had already counted in
    // result is not reported to the client.
    if (!CallImportFile(library, options, result)) {
        response.set_result(Msg::RESULT_FILE_IO_ERROR);
        return;
    }
    response.set_num_records_imported(result.numRecordsImported);
    response.set_num_records_updated(result.numRecordsUpdated);
    response.set_num_sound_lists_imported(0);
    response.set_num_sound_lists_updated(0);
    response.set_num_object_infos_updated(result.numObjectInfosUpdated);
    response.set_num_pcm_bank_files_imported(result.numPcmBankFilesImported);
    CopyImportedRecords(result, *response.mutable_imported_record());
    response.set_result(Msg::RESULT_OK);
}

void ImportFolder(SoundLibraryBase& library, const Msg::ImportFolderRequest& request,
                  Msg::ImportFolderResponse& response)
{
    ImportResult result;
    const ImportOptions options = MakeImportOptions(request.path(), request.sound_list_name_to_create(),
                                                    request.make_unique(), request.dry_run());
    if (!CallImportFolder(library, options, result)) {
        response.set_result(Msg::RESULT_FILE_IO_ERROR);
        return;
    }
    response.set_num_files_imported(result.numFilesImported);
    response.set_num_records_imported(result.numRecordsImported);
    response.set_num_records_updated(result.numRecordsUpdated);
    response.set_num_sound_lists_imported(0);
    response.set_num_sound_lists_updated(0);
    // Skipped files do not turn the answer into a failure: the result is still RESULT_OK, and a
    // client has to look at this list to notice them.
    for (const std::string& file : result.skippedFiles)
        response.add_skipped_file(file);
    response.set_num_object_infos_updated(result.numObjectInfosUpdated);
    response.set_num_pcm_bank_files_imported(result.numPcmBankFilesImported);
    CopyImportedRecords(result, *response.mutable_imported_record());
    response.set_result(Msg::RESULT_OK);
}

void ImportFromBuffer(SoundLibraryBase& library, const Msg::ImportFromBufferRequest& request,
                      Msg::ImportFromBufferResponse& response)
{
    ImportResult result;
    // Stays true in the fallback when the request holds no buffer, which then answers RESULT_OK
    // with the counters as result was constructed.
    bool ok = true;
    if (SoundLibrary* own = InstrumentLibrary(library)) {
        // The data come from memory, so there is no path, and the request's sound-list name is
        // left empty as well.
        const ImportOptions options = MakeImportOptions("", "", request.make_unique(), request.dry_run());
        ok = own->ImportFromBuffer(NameList(request.buffer()), options, result);
    } else {
        // One result object goes through all the calls, so the totals cover the whole request if
        // the library adds to it instead of overwriting it. The loop stops at the first failure,
        // and buffers imported before that are not undone here.
        for (const std::string& buffer : request.buffer()) {
            ok = library.ImportFromBuffer(buffer, request.make_unique(), request.dry_run(), result);
            if (!ok)
                break;
        }
    }
    if (!ok) {
        response.set_result(Msg::RESULT_FILE_IO_ERROR);
        return;
    }
    response.set_num_records_imported(result.numRecordsImported);
    response.set_num_records_updated(result.numRecordsUpdated);
    CopyImportedRecords(result, *response.mutable_imported_record());
    response.set_result(Msg::RESULT_OK);
}

void UpdateObjectInfo(SoundLibraryBase& library, const Msg::UpdateObjectInfoRequest& request,
                      Msg::UpdateObjectInfoResponse& response)
{
    SparseSet<long> updated;
    bool ok = true;
    if (SoundLibrary* own = InstrumentLibrary(library)) {
        // The instrument's operation takes a vector, so the messages are copied out of the request
        // first.
        const std::vector<Msg::ObjectInfo> infos(request.object_info().begin(), request.object_info().end());
        ok = own->UpdateObjectInfo(infos, updated);
    } else {
        for (const Msg::ObjectInfo& info : request.object_info()) {
            // In the interface's one-item form a row id of 0 means failure. It is tested before
            // Add, so 0 does not enter the set.
            const long rowId = library.UpdateObjectInfo(info);
            ok = rowId != 0;
            if (!ok)
                break;
            updated.Add(rowId);
        }
    }
    // On failure the set is dropped, although the loop above may already have updated some rows;
    // the client is not told which.
    if (!ok) {
        response.set_result(Msg::RESULT_FILE_IO_ERROR);
        return;
    }
    WriteRowIdSet(updated, response.mutable_updated_row_id_sparse_set());
    response.set_result(Msg::RESULT_OK);
}

// ----- Exports -----

void ExportAll(SoundLibraryBase& library, const Msg::ExportAllRequest& request, Msg::ExportAllResponse& response)
{
    SoundLibrary* own = RequireInstrumentLibraryToExport(library);
    SoundLibrary::ExportOptions options;
    options.folder = ExportFolder(request.folder_path());
    int count = 0;
    // The null test must come first, because the short circuit is what keeps ExportAll from being
    // called through a null pointer. Both causes give the client the same result; the printed line
    // tells them apart.
    if (own == nullptr || !own->ExportAll(options, count)) {
        response.set_result(Msg::RESULT_FILE_IO_ERROR);
        return;
    }
    response.set_num_files_exported(count);
    response.set_result(Msg::RESULT_OK);
}

void ExportLibrary(SoundLibraryBase& library, const Msg::ExportLibraryRequest& request,
                   Msg::ExportLibraryResponse& response)
{
    SoundLibrary* own = RequireInstrumentLibraryToExport(library);
    const SparseSet<long> ids = ReadRowIdSet(request.row_id_sparse_set());
    SoundLibrary::ExportOptions options;
    // Trimmed in the same way as in ExportAll, so both exports read the same request text as the
    // same folder.
    options.folder = ExportFolder(request.folder_path());
    options.writeObjectInfoOnly = request.write_object_info_only();
    int count = 0;
    // The ids are already decoded here, but with a null library they go unused and the function
    // answers with the failure.
    if (own == nullptr || !own->ExportLibrary(ids, options, count, true)) {
        response.set_result(Msg::RESULT_FILE_IO_ERROR);
        return;
    }
    response.set_num_files_exported(count);
    response.set_result(Msg::RESULT_OK);
}

void ExportToBuffer(SoundLibraryBase& library, const Msg::ExportToBufferRequest& request,
                    Msg::ExportToBufferResponse& response, std::size_t maxResponseBytes)
{
    // The result field, once set, adds two bytes.
    std::size_t responseBytes = response.ByteSizeLong() + 2;
    // Set up front, since its bytes are already in the budget; the two failure exits below
    // overwrite it.
    response.set_result(Msg::RESULT_OK);
    for (const std::int64_t rowId : request.row_id()) {
        // The library writes straight into the response's own string, which saves a copy. The size
        // is therefore known, and checked, after the file is already in memory.
        std::string* buffer = response.add_buffer();
        if (!library.ExportToBuffer(static_cast<long>(rowId), *buffer)) {
            // The failed row keeps its place, without the bytes the library
            // may have left behind.
            buffer->clear();
            response.set_result(Msg::RESULT_FILE_IO_ERROR);
            return;
        }
        const std::size_t entryBytes = EntryBytes(buffer->size());
        // The first test keeps the unsigned subtraction from wrapping. With a limit of 100 and 2
        // bytes used, a 95-byte file costs 97: 2 is not above 3, so it fits and 99 are used. A
        // 1-byte file then costs 3, and 99 is above 97, so it is refused.
        if (entryBytes > maxResponseBytes || responseBytes > maxResponseBytes - entryBytes) {
            std::cerr << "ERROR: the stored file of row " << rowId
                      << " does not fit into the response; it and the rows after it are not exported" << std::endl;
            // Takes out the entry that was just added and keeps the earlier ones, so the number of
            // buffers shows the client where the export stopped.
            response.mutable_buffer()->RemoveLast();
            response.set_result(Msg::RESULT_FILE_IO_ERROR);
            return;
        }
        // A running total avoids measuring the whole response again for each row.
        responseBytes += entryBytes;
    }
}

void RebuildDatabase(SoundLibraryBase& library, const Msg::RebuildDatabaseRequest& /*request*/,
                     Msg::RebuildDatabaseResponse& response)
{
    ImportResult result;
    library.RebuildDatabase(result);
    response.set_num_files_imported(result.numFilesImported);
    response.set_num_records_imported(result.numRecordsImported);
    response.set_num_sound_lists_imported(0);
    response.set_result(Msg::RESULT_OK);
}

// ----- Edits -----

void UpdateMetadata(SoundLibraryBase& library, const Msg::UpdateMetadataRequest& request,
                    Msg::UpdateMetadataResponse& response)
{
    const SparseSet<long> ids = ReadRowIdSet(request.id_range());
    SoundLibraryBase::ColumnSet columns;
    // The set merges a column that the request names twice.
    for (const int column : request.column_to_update())
        columns.insert(static_cast<SoundLibraryBase::Column>(column));
    // An absent message field reads as the empty record.
    library.UpdateMetadata(ids, columns, request.example_record());
    response.set_result(Msg::RESULT_OK);
}

// The caller holds the tree write lock around the whole function, decoding of the ids included,
// because the name is on kTreeWriteLockedMethods.
void AddTag(SoundLibraryBase& library, const Msg::AddTagRequest& request, Msg::AddTagResponse& response)
{
    const SparseSet<long> ids = ReadRowIdSet(request.id_range());
    library.AddTag(ids, NameList(request.tag()));
    response.set_result(Msg::RESULT_OK);
}

void RemoveTag(SoundLibraryBase& library, const Msg::RemoveTagRequest& request, Msg::RemoveTagResponse& response)
{
    const SparseSet<long> ids = ReadRowIdSet(request.id_range());
    // The tags are passed in request order with duplicates kept, as in AddTag.
    library.RemoveTag(ids, NameList(request.tag()));
    response.set_result(Msg::RESULT_OK);
}

void DeleteSound(SoundLibraryBase& library, const Msg::DeleteSoundRequest& request,
                 Msg::DeleteSoundResponse& response)
{
    const SparseSet<long> ids = ReadRowIdSet(request.id_range());
    library.DeleteSound(ids);
    // Says that the library returned without throwing, not that any row was found or deleted.
    response.set_result(Msg::RESULT_OK);
}

void DeleteAllSoundsForType(SoundLibraryBase& library, const Msg::DeleteAllSoundsForTypeRequest& request,
                            Msg::DeleteAllSoundsForTypeResponse& response)
{
    SoundLibraryBase::DataTypeList types;
    types.reserve(static_cast<std::size_t>(request.data_type_size()));
    // Order and repetition of the types are passed on as sent; nothing is merged here.
    for (const int type : request.data_type())
        types.push_back(static_cast<SoundLibraryBase::DataType>(type));
    library.DeleteAllSoundsForType(types);
    response.set_result(Msg::RESULT_OK);
}

void DuplicateSound(SoundLibraryBase& library, const Msg::DuplicateSoundRequest& request,
                    Msg::DuplicateSoundResponse& response)
{
    const std::vector<long> sources(request.source_id().begin(), request.source_id().end());
    std::vector<long> resultIds;
    std::vector<Uuid> resultUuids;
    std::vector<long> failedIds;
    library.DuplicateSound(sources, request.should_rename(), request.should_clear_write_protect(), resultIds,
                           resultUuids, failedIds);
    for (const long id : resultIds)
        response.add_result_id(id);
    // Failed sources are reported in their own list and do not change the result, so a client has
    // to read it even when the answer is RESULT_OK.
    for (const long id : failedIds)
        response.add_failed_id(id);
    for (const Uuid& uuid : resultUuids)
        response.add_result_uuid(uuid.ToBuffer());
    response.set_result(Msg::RESULT_OK);
}

void SetCollectionPreload(SoundLibraryBase& library, const Msg::SetCollectionPreloadRequest& request,
                          Msg::SetCollectionPreloadResponse& response)
{
    library.SetCollectionPreload(UuidOfBytes(request.collection_uuid()), request.preload());
    response.set_result(Msg::RESULT_OK);
}

void UpdateProgramInPerformance(SoundLibraryBase& library, const Msg::UpdateProgramInPerformanceRequest& request,
                                Msg::UpdateProgramInPerformanceResponse& response)
{
    const SparseSet<long> ids = ReadRowIdSet(request.id_range());
    std::vector<SoundLibraryBase::ProgramUpdate> updates;
    library.UpdateProgramInPerformance(ids, request.make_backup(), updates);
    // An update without program names still gets its record, so records and updates match one to
    // one.
    for (const SoundLibraryBase::ProgramUpdate& update : updates) {
        Msg::UpdateProgramInPerformanceResponse::Record& record = *response.add_record();
        record.set_performance_row_id(update.performanceRowId);
        record.set_backup_row_id(update.backupRowId);
        for (const std::string& name : update.oldProgramNames)
            record.add_old_program_name(name);
        for (const std::string& name : update.newProgramNames)
            record.add_new_program_name(name);
    }
    response.set_result(Msg::RESULT_OK);
}

// ----- Tasks -----

void PerformSoundConversionTasks(SoundLibraryBase& library, const Msg::PerformSoundConversionTasksRequest& request,
                                 Msg::PerformSoundConversionTasksResponse& response)
{
    SparseSet<long> touched;
    library.PerformSoundConversionTasks(touched, request.create_derived_objects());
    // Written after the library has finished; an exception from the task therefore leaves without
    // a set.
    WriteRowIdSet(touched, response.mutable_id_range());
    response.set_result(Msg::RESULT_OK);
}

void GenerateReport(SoundLibraryBase& library, const Msg::GenerateReportRequest& request,
                    Msg::GenerateReportResponse& response)
{
    std::string report;
    // The report type is passed on as the client sent it, and the text is built whole in memory
    // before it goes into the response.
    library.GenerateReport(report, request.report_type());
    response.set_generated_report(report);
    response.set_result(Msg::RESULT_OK);
}

} // namespace Quorvane::SoundLibraryChanges
