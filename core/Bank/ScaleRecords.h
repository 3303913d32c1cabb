#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Storage/Uuid.h"

namespace Quorvane {

// What the scale table reads of the sound database: the records of data
// type DATA_TYPE_SCALE. The running program's are the sound library's
// (ScaleLibraryRecords).
//
// Threads: called by the scale table on the control side; the
// implementation does its own locking.
class ScaleRecords {
public:
    virtual ~ScaleRecords() = default;

    // The row ids of every scale record, in any order.
    virtual std::vector<std::int64_t> GetScaleRowIds() = 0;
    // The stored `Scale` message of the row (serialised); false when the
    // row is not a scale record.
    virtual bool ReadScaleRecord(std::int64_t rowId, std::string& message) = 0;
    // The row id of the scale record with this UUID; 0 when there is none.
    virtual std::int64_t FindScaleRowId(const Uuid& uuid) = 0;
};

} // namespace Quorvane
