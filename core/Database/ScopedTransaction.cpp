/*
 * Ties a database transaction to a scope: the constructor begins it, and the destructor commits or
 * rolls back according to the commit flag. A thread's open transactions form a list from
 * tInnermost through mOuter, which GetCurrent searches by session. An optional change set is
 * prepared before the end and finished after it. Construction and destruction must happen on one
 * thread, since both the connection and the list belong to the thread.
 */
#include "Database/ScopedTransaction.h"

#include "Database/ChangeSet.h"
#include "Database/SQLiteSession.h"

#include "Poco/Exception.h"

#include <cstdio>

namespace Quorvane {

namespace {

// The innermost transaction of the calling thread.
thread_local SQLiteDatabase::ScopedTransaction* tInnermost = nullptr;

} // namespace

SQLiteDatabase::ScopedTransaction::ScopedTransaction(SQLiteDatabase& database_)
    : database(database_)
{
    database.RequireConnection();
    mSession = database.GetConnection();
    mSession->BeginTransaction();
    // Linked only once the begin has succeeded; if it throws, no destructor would run to take the
    // pointer out again.
    mOuter = tInnermost;
    tInnermost = this;
}

SQLiteDatabase::ScopedTransaction::~ScopedTransaction()
{
    bool committing = commit;
    // A change set that cannot be prepared turns the commit into a rollback.
    if (committing && mChangeSet)
        committing = mChangeSet->PrepareForCommit();
    bool ended = false;
    try {
        mSession->EndTransaction(committing);
        ended = true;
    } catch (const Poco::Exception& exception) {
        std::fprintf(stderr, "ERROR: the database transaction could not be %s: %s\n",
            committing ? "committed" : "rolled back", exception.displayText().c_str());
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the database transaction could not be %s: %s\n",
            committing ? "committed" : "rolled back", exception.what());
    }
    // Whatever failed, the thread's connection must not stay inside it.
    if (!ended) {
        try {
            // SQLite may already have ended the transaction despite the error, and a second
            // ROLLBACK would then fail.
            if (mSession->IsInTransaction())
                mSession->EndTransaction(false);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "ERROR: the database transaction could not be rolled back: %s\n",
                exception.what());
        }
    }
    // A commit that reported a failure may still have gone through; a
    // recorded set of staged files tells.
    const bool committed = committing && (ended || (mChangeSet && mChangeSet->WasCommitted()));
    // Comes before Finish, so that GetCurrent no longer returns this ended transaction while the
    // change set does its work.
    Unlink();
    if (!mChangeSet)
        return;
    try {
        mChangeSet->Finish(committed);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the changes after the database transaction failed: %s\n", exception.what());
    }
}

void SQLiteDatabase::ScopedTransaction::Unlink()
{
    if (tInnermost == this) {
        tInnermost = mOuter;
        return;
    }
    // Handles a transaction that ends before one begun later: with C inside B inside A, ending B
    // links C to A.
    for (ScopedTransaction* transaction = tInnermost; transaction != nullptr; transaction = transaction->mOuter) {
        if (transaction->mOuter == this) {
            transaction->mOuter = mOuter;
            return;
        }
    }
}

ChangeSet& SQLiteDatabase::ScopedTransaction::GetChangeSet()
{
    if (!mChangeSet)
        mChangeSet.reset(new ChangeSet(*this));
    return *mChangeSet;
}

SQLiteDatabase::ScopedTransaction* SQLiteDatabase::ScopedTransaction::GetCurrent(const SQLiteDatabase& database)
{
    const std::shared_ptr<SQLiteSession>& session = database.GetConnection();
    if (!session)
        return nullptr;
    for (ScopedTransaction* transaction = tInnermost; transaction != nullptr; transaction = transaction->mOuter) {
        if (transaction->mSession == session)
            return transaction;
    }
    return nullptr;
}

} // namespace Quorvane
