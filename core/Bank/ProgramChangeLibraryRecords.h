#pragma once

#include <cstdint>
#include <string>

#include "Bank/ProgramChangeRecords.h"

namespace Quorvane {

// The sound library's answers to a program change from the sound database:
// a record by row id from the library's open database, and the stored file
// of an object by its UUID from the library's data folders. Without a
// library or without an open database nothing is found, so the change
// changes nothing.
//
// Threads: "Engine BG Task" (the program-change loaders), with no lock of
// the engine held; the library and its database do their own locking.
class ProgramChangeLibraryRecords final : public ProgramChangeRecords {
public:
    // False for row id 0, an unknown row, no open database (a database
    // failure also prints an "ERROR: " line).
    bool SelectRecord(std::int64_t rowId, Record& record) override;
    // False for the null UUID, without a library, or when the file is
    // missing or does not read.
    bool ReadStoredObject(const Uuid& uuid, std::string& image) override;
};

} // namespace Quorvane
