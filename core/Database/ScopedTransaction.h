#pragma once

#include "Database/SQLiteDatabase.h"

#include <memory>

namespace Quorvane {

class ChangeSet;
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
//
// Work that must happen only when the changes are committed (files put in
// place, listeners told) goes into the transaction's change set (see
// ChangeSet): before committing, the destructor prepares it, and a failed
// preparation rolls the transaction back instead; after the transaction has
// ended, the change set's work runs when it committed and is dropped when it
// rolled back.
class SQLiteDatabase::ScopedTransaction {
public:
    explicit ScopedTransaction(SQLiteDatabase& database);
    virtual ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    // The transaction's change set, made on first use; it lives as long as
    // the transaction. Calling thread only.
    ChangeSet& GetChangeSet();

    // The connection the transaction runs on; statements of the calling
    // thread through it are part of the transaction.
    const std::shared_ptr<SQLiteSession>& GetSession() const { return mSession; }

    // The transaction the calling thread has open on the database's file
    // (through any table object of it), or null.
    static ScopedTransaction* GetCurrent(const SQLiteDatabase& database);

    SQLiteDatabase& database;
    bool commit = false;

private:
    // Takes the transaction out of the calling thread's list.
    void Unlink();

    // The connection the transaction began on, kept even when the table
    // object lets go of it or opens again meanwhile.
    std::shared_ptr<SQLiteSession> mSession;
    std::unique_ptr<ChangeSet> mChangeSet;
    // The calling thread's transaction that was open before this one (on
    // another file).
    ScopedTransaction* mOuter = nullptr;
};

} // namespace Quorvane
