#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>

#include "API/Message/SoundLibraryMessages.pb.h"

namespace Quorvane {

class SoundLibraryBase;

// The sound-library service's changes and long tasks: imports, object-info
// updates, exports, the rebuild, metadata, tag, delete and duplicate edits,
// collection preload, program write-back, conversion tasks and reports.
//
// Each function converts one request into the argument types of one library
// operation, calls it on the calling thread (an RPC worker, which it occupies
// until the library is done) and converts the results into the response,
// `result` included. The service's methods call these; they add the
// object-tree lock where kTreeWriteLockedMethods lists the method and answer
// the reply. Nothing here catches: an exception of the library reaches the
// caller with the response partly filled.
//
// Row-id sets travel in their wire form (pairs of half-open ranges, see
// SparseSetWire); UUIDs as their 16 bytes.
//
// Results: the imports, UpdateObjectInfo, the exports and ExportToBuffer
// answer RESULT_FILE_IO_ERROR for a false library answer (the imports then
// leave every counter and list empty); every other function answers
// RESULT_OK whatever the library answered: clients see the effect through
// the library's notifications.
//
// The imports, UpdateObjectInfo and the exports use the instrument's own
// SoundLibrary operations (options, lists of buffers and infos, export
// options). Handed another SoundLibraryBase (a test's), the imports and
// UpdateObjectInfo fall back to the interface's one-item forms, and the
// exports answer RESULT_FILE_IO_ERROR with an "ERROR: " line.
//
// Paths are passed on unchanged (the library resolves them through the file
// system and refuses whatever lies outside its roots); export folders lose
// their trailing ASCII white space first.
namespace SoundLibraryChanges {

// The methods whose library call runs under the recursive write side of the
// object-tree lock, held for the length of the call. Every other method
// here takes no lock of its own.
inline constexpr std::array<std::string_view, 6> kTreeWriteLockedMethods = {
    "RemapMultiSampleReferences", "AddTag", "RemoveTag", "DeleteSound", "DeleteAllSoundsForType",
    "UpdateProgramInPerformance",
};

// Whether the method is one of kTreeWriteLockedMethods.
constexpr bool HoldsTreeWriteLock(std::string_view method)
{
    for (std::string_view locked : kTreeWriteLockedMethods)
        if (locked == method)
            return true;
    return false;
}

// The most bytes a response may serialise to: what one protobuf message can
// carry.
inline constexpr std::size_t kMaxResponseBytes = INT_MAX;

// ----- Multisample remapping -----
// The sources become a table from UUID to name in request order, a repeated
// UUID taking the later name (a UUID of other than 16 bytes counts as the
// null UUID); the target bank names become a sorted set. `result_log` is the
// library's whole log text. Always RESULT_OK.

// `remap_uuid`: one pair per table entry, ascending by source UUID.
void GetMultiSampleRemapTable(SoundLibraryBase& library,
                              const ZarnProtocolMessage::GetMultiSampleRemapTableRequest& request,
                              ZarnProtocolMessage::GetMultiSampleRemapTableResponse& response);
// Tree write lock. `num_multi_sample_references_changed`: the references the
// library rewrote.
void RemapMultiSampleReferences(SoundLibraryBase& library,
                                const ZarnProtocolMessage::RemapMultiSampleReferencesRequest& request,
                                ZarnProtocolMessage::RemapMultiSampleReferencesResponse& response);

// ----- Imports -----
// `num_sound_lists_imported` and `num_sound_lists_updated` stay 0; each
// `imported_record` in the library's order.

void ImportFile(SoundLibraryBase& library, const ZarnProtocolMessage::ImportFileRequest& request,
                ZarnProtocolMessage::ImportFileResponse& response);
// Also `num_files_imported` and `skipped_file` (in the library's order).
void ImportFolder(SoundLibraryBase& library, const ZarnProtocolMessage::ImportFolderRequest& request,
                  ZarnProtocolMessage::ImportFolderResponse& response);
// The buffers in request order, in one library call.
void ImportFromBuffer(SoundLibraryBase& library, const ZarnProtocolMessage::ImportFromBufferRequest& request,
                      ZarnProtocolMessage::ImportFromBufferResponse& response);
// `updated_row_id_sparse_set`: the rows whose metadata was replaced.
void UpdateObjectInfo(SoundLibraryBase& library, const ZarnProtocolMessage::UpdateObjectInfoRequest& request,
                      ZarnProtocolMessage::UpdateObjectInfoResponse& response);

// ----- Exports -----

void ExportAll(SoundLibraryBase& library, const ZarnProtocolMessage::ExportAllRequest& request,
               ZarnProtocolMessage::ExportAllResponse& response);
// The library's finalizing step runs after the export.
void ExportLibrary(SoundLibraryBase& library, const ZarnProtocolMessage::ExportLibraryRequest& request,
                   ZarnProtocolMessage::ExportLibraryResponse& response);
// One `buffer` per row id, in request order. The first row the library
// fails ends the loop with RESULT_FILE_IO_ERROR, its entry left empty in the
// response; so does the first row whose file would take the response beyond
// `maxResponseBytes`, which gets no entry. The rows after are not exported.
void ExportToBuffer(SoundLibraryBase& library, const ZarnProtocolMessage::ExportToBufferRequest& request,
                    ZarnProtocolMessage::ExportToBufferResponse& response,
                    std::size_t maxResponseBytes = kMaxResponseBytes);
// `num_files_imported` and `num_records_imported` as the library counted
// them, even when it failed; `num_sound_lists_imported` stays 0.
void RebuildDatabase(SoundLibraryBase& library, const ZarnProtocolMessage::RebuildDatabaseRequest& request,
                     ZarnProtocolMessage::RebuildDatabaseResponse& response);

// ----- Edits -----

// The columns as a sorted set; an absent example record is the empty one.
void UpdateMetadata(SoundLibraryBase& library, const ZarnProtocolMessage::UpdateMetadataRequest& request,
                    ZarnProtocolMessage::UpdateMetadataResponse& response);
// Tree write lock.
void AddTag(SoundLibraryBase& library, const ZarnProtocolMessage::AddTagRequest& request,
            ZarnProtocolMessage::AddTagResponse& response);
// Tree write lock.
void RemoveTag(SoundLibraryBase& library, const ZarnProtocolMessage::RemoveTagRequest& request,
               ZarnProtocolMessage::RemoveTagResponse& response);
// Tree write lock.
void DeleteSound(SoundLibraryBase& library, const ZarnProtocolMessage::DeleteSoundRequest& request,
                 ZarnProtocolMessage::DeleteSoundResponse& response);
// Tree write lock. The data types in request order; an empty list deletes
// every sound (the library's rule).
void DeleteAllSoundsForType(SoundLibraryBase& library,
                            const ZarnProtocolMessage::DeleteAllSoundsForTypeRequest& request,
                            ZarnProtocolMessage::DeleteAllSoundsForTypeResponse& response);
// `result_id`, `failed_id` and `result_uuid` (16 bytes each) in the
// library's order.
void DuplicateSound(SoundLibraryBase& library, const ZarnProtocolMessage::DuplicateSoundRequest& request,
                    ZarnProtocolMessage::DuplicateSoundResponse& response);
// A `collection_uuid` of other than 16 bytes names the null UUID.
void SetCollectionPreload(SoundLibraryBase& library, const ZarnProtocolMessage::SetCollectionPreloadRequest& request,
                          ZarnProtocolMessage::SetCollectionPreloadResponse& response);
// Tree write lock. One `record` per performance written back, in order.
void UpdateProgramInPerformance(SoundLibraryBase& library,
                                const ZarnProtocolMessage::UpdateProgramInPerformanceRequest& request,
                                ZarnProtocolMessage::UpdateProgramInPerformanceResponse& response);

// ----- Tasks -----

// Field 1 is read as the boolean `create_derived_objects` (a client's enum
// value 2 reads as true). `id_range`: the records the task made or changed.
void PerformSoundConversionTasks(SoundLibraryBase& library,
                                 const ZarnProtocolMessage::PerformSoundConversionTasksRequest& request,
                                 ZarnProtocolMessage::PerformSoundConversionTasksResponse& response);
void GenerateReport(SoundLibraryBase& library, const ZarnProtocolMessage::GenerateReportRequest& request,
                    ZarnProtocolMessage::GenerateReportResponse& response);

} // namespace SoundLibraryChanges
} // namespace Quorvane
