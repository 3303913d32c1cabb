#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Database/SoundLibraryBase.h"
#include "Storage/Uuid.h"

namespace Quorvane {

// One sound UUID met during one import call, with every file that carried it.
struct ImportedRecordInfo {
    Uuid uuid;
    // The record's row id; 0 for a new record in a dry run.
    std::int64_t rowId = 0;
    // The path of each file with this UUID relative to the imported folder,
    // in the order met, and whether its bytes differ from the reference.
    std::vector<std::string> files;
    std::vector<bool> fileDifference;
    // The name in the record's ObjectInfo.
    std::string name;
    // At least one file differed / the last file differed.
    bool hasVariation = false;
    bool isUpdated = false;
    // A record with this UUID was in the database before.
    bool alreadyExisted = false;
};

// What an import call did.
struct SoundLibraryBase::ImportResult {
    std::int32_t numFilesImported = 0;
    std::int32_t numRecordsImported = 0;
    std::int32_t numRecordsUpdated = 0;
    std::int32_t numObjectInfosUpdated = 0;
    std::int32_t numPcmBankFilesImported = 0;
    // Paths relative to the imported folder of the files (and unreadable
    // sub-folders) that were not imported.
    std::vector<std::string> skippedFiles;
    std::vector<ImportedRecordInfo> importedRecords;
};

} // namespace Quorvane
