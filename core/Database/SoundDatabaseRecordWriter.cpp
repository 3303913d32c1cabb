#include "Database/SoundDatabase.h"

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"

#include "Poco/Data/Binding.h"

#include <atomic>

namespace Quorvane {

void SoundDatabase::WriteRecord(const Record& record)
{
    SqlStatement statement;
    BuildInsertStatement(statement);
    SQLiteSession& session = RequireConnection();
    // The binding copies the record.
    session.Execute(statement, Poco::Data::Keywords::bind(record));
    if (record.id() != 0)
        return;
    const std::int64_t rowId = session.GetLastInsertRowId();
    // Several threads may write at once: highestRowId only ever grows.
    std::atomic_ref<std::int64_t> highest(highestRowId);
    std::int64_t seen = highest.load();
    while (seen < rowId && !highest.compare_exchange_weak(seen, rowId)) {
    }
}

std::int64_t SoundDatabase::WriteRecordGetRowId(Record& record)
{
    WriteRecord(record);
    if (record.id() == 0)
        record.set_id(RequireConnection().GetLastInsertRowId());
    return record.id();
}

} // namespace Quorvane
