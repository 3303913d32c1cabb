#pragma once

#include "Database/SoundDatabase.h"
#include "Storage/Uuid.h"

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Quorvane {

// The two statements an import runs for every file it meets, the lookup of a
// row by its UUID and the insert (or replacement) of a record, compiled once
// on the calling thread's connection and run again with each file's values
// rather than built, compiled and finalized per file. Values and results
// move through the same column handlers as SoundDatabase's own
// SelectRecordsWhereText on the UUID column and WriteRecordGetRowId, so the
// rows read and written are the same; the statements do not pass the
// session's statement log.
//
// Each statement is compiled on its first use. Failures are the database
// library's exceptions, as with the table's own statements. Use it on the
// thread that made it, while the table's connection stays open (the scope of
// one import call); a table dropped and created anew in between is found
// again by SQLite's own recompilation.
class PreparedRecordStatements {
public:
    using Record = SoundDatabase::Record;

    explicit PreparedRecordStatements(SoundDatabase& database);
    ~PreparedRecordStatements();
    PreparedRecordStatements(const PreparedRecordStatements&) = delete;
    PreparedRecordStatements& operator=(const PreparedRecordStatements&) = delete;

    // The first row whose UUID column holds the UUID's text into `record`
    // (its reference ids kept) and true; false, the record unchanged, when
    // there is none.
    bool SelectRecordByUuid(const Uuid& uuid, Record& record);
    // Inserts the record (a new row when its id is 0) or replaces the row of
    // its id, then sets the record's id to its row id and returns it. A new
    // row raises the table's highest row id.
    std::int64_t WriteRecordGetRowId(Record& record);

private:
    sqlite3_stmt* Compile(const std::string& text);
    // Steps the statement once; true for a row, false when it is done.
    bool Step(sqlite3_stmt* statement);

    SoundDatabase& mDatabase;
    sqlite3* mHandle = nullptr;
    sqlite3_stmt* mSelect = nullptr;
    sqlite3_stmt* mInsert = nullptr;
};

} // namespace Quorvane
