#pragma once

#include "Database/SQLiteDatabase.h"

#include <memory>

namespace Quorvane {

class SQLiteSession;

// A write transaction of the calling thread on the table's connection, from
// construction to destruction: it holds only the statements this thread runs
// meanwhile, other threads' statements stay outside it. The holder sets
// `commit` once its database work has succeeded; the destructor commits then,
// and rolls back otherwise (also when an exception leaves the scope).
//
// The constructor waits for the database's write lock at most the busy
// timeout and throws the library's exception when it cannot have it, when the
// table is not open, or when this thread is inside a transaction on the
// same file already (transactions do not nest; the outer one is untouched).
// A commit that fails is reported with an "ERROR: " line on standard error
// and rolled back. Destroy it on the thread that made it.
class SQLiteDatabase::ScopedTransaction {
public:
    explicit ScopedTransaction(SQLiteDatabase& database);
    virtual ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    SQLiteDatabase& database;
    bool commit = false;

private:
    // The connection the transaction began on, kept even when the table
    // object lets go of it or opens again meanwhile.
    std::shared_ptr<SQLiteSession> mSession;
};

} // namespace Quorvane
