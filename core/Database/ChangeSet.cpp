/*
 * Carries staged files and deferred work alongside a database transaction. Staging fills a
 * StagedFileSet; Prepare flushes it and inserts its id as a row of the same transaction, so that
 * record commits or rolls back with the data. Finish, called once the outcome is known, either
 * completes the files and runs the work or discards both. A failure sets mFailed, which nothing
 * clears, so one bad file is enough to make a later Prepare return false.
 */
#include "Database/ChangeSet.h"

#include "Database/SQLiteSession.h"
#include "Database/StagedFileRecovery.h"

#include "Poco/Data/Extraction.h"
#include "Poco/Exception.h"

#include <cstdio>
#include <exception>

namespace Quorvane {

ChangeSet::ChangeSet(SQLiteDatabase::ScopedTransaction& transaction)
    : mTransaction(transaction)
{
}

ChangeSet::~ChangeSet() = default;

std::filesystem::path ChangeSet::GetStagingFolder(const SQLiteDatabase& database)
{
    const std::shared_ptr<SQLiteSession>& session = database.GetConnection();
    if (!session)
        return {};
    return std::filesystem::path(session->GetPath().toString()).parent_path() / kStagingFolderName;
}

ChangeSet* ChangeSet::GetCurrent(const SQLiteDatabase& database)
{
    SQLiteDatabase::ScopedTransaction* transaction = SQLiteDatabase::ScopedTransaction::GetCurrent(database);
    return transaction != nullptr ? &transaction->GetChangeSet() : nullptr;
}

void ChangeSet::AfterCommit(Work work)
{
    mWork.emplace_back(std::string(), std::move(work));
}

void ChangeSet::AfterCommit(const std::string& key, Work work)
{
    // With a key already present only the function is swapped: adding a, b, then a again leaves
    // two entries, and the newer a still runs before b.
    if (!key.empty()) {
        for (auto& [existing, earlier] : mWork) {
            if (existing == key) {
                earlier = std::move(work);
                return;
            }
        }
    }
    mWork.emplace_back(key, std::move(work));
}

StagedFileSet::File* ChangeSet::StageFile(const std::filesystem::path& target)
{
    if (mFailed)
        return nullptr;
    // Prepare has already flushed the set and recorded its id, so a file added now would miss that
    // step. Failing the change set makes the transaction roll back instead.
    if (mPrepared) {
        std::fprintf(stderr, "ERROR: \"%s\" is staged after its change set was prepared\n", target.c_str());
        mFailed = true;
        return nullptr;
    }
    // The set is made with the first staged file, so a transaction that changes only rows has
    // none. A database without a session gives an empty folder, and the relative folder name is
    // used then.
    if (!mFiles) {
        const std::filesystem::path staging = GetStagingFolder(mTransaction.database);
        mFiles = std::make_unique<StagedFileSet>(staging.empty() ? std::filesystem::path(kStagingFolderName) : staging);
    }
    StagedFileSet::File* file = mFiles->Open(target);
    if (file == nullptr)
        mFailed = true;
    return file;
}

bool ChangeSet::StageFile(const std::filesystem::path& target, std::string_view bytes)
{
    StagedFileSet::File* file = StageFile(target);
    if (file == nullptr)
        return false;
    if (!file->Write(bytes)) {
        mFailed = true;
        return false;
    }
    return true;
}

bool ChangeSet::Prepare()
{
    // The failure test comes before mPrepared, so a file staged after a successful Prepare still
    // turns the next call into a failure.
    if (mFailed)
        return false;
    if (mPrepared)
        return true;
    if (!mFiles || mFiles->IsEmpty()) {
        mPrepared = true;
        return true;
    }
    // The files are flushed before the id is inserted, so a committed record does not name a set
    // whose flush failed.
    if (!mFiles->Prepare()) {
        mFailed = true;
        return false;
    }
    try {
        SQLiteSession& session = *mTransaction.GetSession();
        CreateCommittedSetsTable(session);
        // The deletes below become final only with the commit, so the ids taken here are kept in
        // mRecordsDropped for Finish to give back after a rollback.
        mRecordsDropped = TakeCompletedSetRecords(session.GetPath().toString());
        for (const std::string& id : mRecordsDropped)
            session.Execute(SqlStatement("DELETE FROM " + std::string(kCommittedSetsTable) + " WHERE SetId=?", {id}));
        session.Execute(
            SqlStatement("INSERT INTO " + std::string(kCommittedSetsTable) + "(SetId) VALUES(?)", {mFiles->GetId()}));
    } catch (const Poco::Exception& exception) {
        std::fprintf(stderr, "ERROR: the staged files cannot be recorded in the database: %s\n",
            exception.displayText().c_str());
        mFailed = true;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the staged files cannot be recorded in the database: %s\n", exception.what());
        mFailed = true;
    }
    if (mFailed)
        return false;
    mPrepared = true;
    return true;
}

bool ChangeSet::PrepareForCommit()
{
    // Prepare handles exceptions from its database work itself; this also catches those thrown
    // while the files are flushed.
    try {
        return Prepare();
    } catch (...) {
        mFailed = true;
        return false;
    }
}

bool ChangeSet::WasCommitted()
{
    if (!mPrepared || !mFiles || mFiles->IsEmpty())
        return false;
    try {
        SQLiteSession& session = *mTransaction.GetSession();
        // Inside an open transaction the connection would see its own uncommitted row, and the
        // count would wrongly report a commit.
        if (session.IsInTransaction())
            return false;
        int count = 0;
        session.Execute(SqlStatement("SELECT COUNT(*) FROM " + std::string(kCommittedSetsTable) + " WHERE SetId=?",
                            {mFiles->GetId()}),
            Poco::Data::Keywords::into(count));
        return count > 0;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: whether the database transaction committed cannot be read: %s\n",
            exception.what());
        return false;
    }
}

void ChangeSet::Finish(bool committed)
{
    std::string path;
    if (mTransaction.GetSession())
        path = mTransaction.GetSession()->GetPath().toString();
    if (!committed) {
        if (mFiles)
            mFiles->Discard();
        GiveBackCompletedSetRecords(path, std::move(mRecordsDropped));
        mWork.clear();
        return;
    }
    // The id is noted as completed only when Complete succeeds. Otherwise its row stays in the
    // table, where recovery can still find the set.
    if (mFiles && !mFiles->IsEmpty() && mFiles->Complete())
        AddCompletedSetRecord(path, mFiles->GetId());
    // Work added by work does not run: the commit is over.
    std::vector<std::pair<std::string, Work>> work;
    // Swapping the list out also keeps the loop valid when a piece of work calls AfterCommit and
    // makes mWork grow.
    work.swap(mWork);
    for (auto& [key, run] : work) {
        if (!run)
            continue;
        try {
            run();
        } catch (const Poco::Exception& exception) {
            std::fprintf(stderr, "ERROR: work after a database commit failed: %s\n", exception.displayText().c_str());
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "ERROR: work after a database commit failed: %s\n", exception.what());
        } catch (...) {
            std::fprintf(stderr, "ERROR: work after a database commit failed\n");
        }
    }
}

} // namespace Quorvane
