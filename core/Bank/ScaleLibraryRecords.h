#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bank/ScaleRecords.h"

namespace Quorvane {

// The scale records of the sound library's open database, for the scale
// table: the row ids of the records of data type DATA_TYPE_SCALE, the row of
// a UUID, and a record's `Scale` message, read from the record's stored file
// (or from its item of one of the maker's factory collections) as every
// database object reads its own. Without a library or without an open
// database nothing is found.
//
// The UUID's text (its base-64 form) reaches the database only as a bound
// value, never as part of a statement's text.
//
// Threads: control side (the scale table's callers); the library and its
// database do their own locking. A database failure prints an "ERROR: "
// line and finds nothing.
class ScaleLibraryRecords final : public ScaleRecords {
public:
    // Ascending.
    std::vector<std::int64_t> GetScaleRowIds() override;
    // False for a row that is missing or of another data type, and for a
    // stored file that is missing or is not a stored scale (of the storage
    // type and version a `Scale` writes).
    bool ReadScaleRecord(std::int64_t rowId, std::string& message) override;
    // The row of the record whose UUID column holds the UUID, whatever its
    // data type (ReadScaleRecord tells); 0 for none and for the null UUID.
    std::int64_t FindScaleRowId(const Uuid& uuid) override;
};

} // namespace Quorvane
