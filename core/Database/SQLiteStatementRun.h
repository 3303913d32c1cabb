#pragma once

#include <sqlite3.h>

namespace Quorvane {

// One run of a kept SQLite statement: at the end of the scope the statement
// is reset and its bindings cleared, ready for its next run whatever this
// one did.
class SQLiteStatementRun {
public:
    explicit SQLiteStatementRun(sqlite3_stmt* statement) : mStatement(statement) {}
    ~SQLiteStatementRun()
    {
        sqlite3_reset(mStatement);
        sqlite3_clear_bindings(mStatement);
    }
    SQLiteStatementRun(const SQLiteStatementRun&) = delete;
    SQLiteStatementRun& operator=(const SQLiteStatementRun&) = delete;

private:
    sqlite3_stmt* mStatement;
};

} // namespace Quorvane
