#pragma once

#include "Database/SoundDatabase.h"

#include "Poco/Data/AbstractExtractor.h"
#include "Poco/Data/LOB.h"

#include <cstddef>

namespace Quorvane {

// The reading side of a sound-database column handler for callers that read
// many rows: the same result as ColumnTypeHandler::ExtractValue, taking the
// extractor by reference (no reference-counted copy per column) and reading
// a text through the caller's scratch BLOB. Every handler of
// CreateSoundDatabaseColumnTypeHandlers is one; stateless like the handlers.
class SoundDatabaseColumnReader {
public:
    // The reader of a handler; null for a handler that is none.
    static const SoundDatabaseColumnReader* Of(const SoundDatabase::ColumnTypeHandler* handler);

    // Reads result position `position` into the record as ExtractValue does.
    // `scratch` holds the bytes of a text column afterwards; its content on
    // entry does not matter.
    virtual void ReadValue(Poco::Data::AbstractExtractor& extractor, std::size_t position,
        SoundDatabase::Record& record, Poco::Data::BLOB& scratch) const = 0;

protected:
    SoundDatabaseColumnReader() = default;
    ~SoundDatabaseColumnReader() = default;
};

} // namespace Quorvane
