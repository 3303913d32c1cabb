/*
 * Writes a record through the insert statement and, when its id is 0, takes the new row id from
 * the connection's last insert.
 */
#include "Database/SoundDatabase.h"

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"

#include "Poco/Data/Binding.h"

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
    RaiseHighestRowId(session.GetLastInsertRowId());
}

std::int64_t SoundDatabase::WriteRecordGetRowId(Record& record)
{
    WriteRecord(record);
    // The last insert id belongs to the connection, so no other insert may run on it before this
    // call.
    if (record.id() == 0)
        record.set_id(RequireConnection().GetLastInsertRowId());
    return record.id();
}

} // namespace Quorvane
