/*
 * Reads a slice of the table as whole records, with one `SELECT *` that ExecuteForRowRange runs on
 * the connection.
 */
#include "Database/SoundDatabase.h"

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"

#include "Poco/Data/Extraction.h"

namespace Quorvane {

bool SoundDatabase::ReadRecordsInRange(const std::pair<long, long>& interval, std::vector<Record>& records)
{
    using Poco::Data::Keywords::into;
    records.clear();
    // An empty or reversed interval, such as (5, 5), runs no statement and leaves records empty.
    if (interval.second <= interval.first)
        return false;
    SqlStatement statement("SELECT * FROM ");
    statement.Append(tableName);
    return RequireConnection().ExecuteForRowRange(statement, into(records), interval.first, interval.second);
}

} // namespace Quorvane
