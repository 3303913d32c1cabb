#pragma once

#include "Database/ScopedTransaction.h"
#include "System/StagedFileSet.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quorvane {

// What a database transaction changes besides its rows: the work that must
// happen only once the rows are committed (listener notifications, reloads
// of pooled objects, preference writes) and the stored files that change
// together with the rows. Each transaction has one, from
// ScopedTransaction::GetChangeSet:
//
//     SQLiteDatabase::ScopedTransaction transaction(table);
//     ChangeSet& changes = transaction.GetChangeSet();
//     ... write the rows ...
//     if (!changes.StageFile(path, bytes) || !changes.Prepare())
//         return 0;                 // rolled back: no row, no file, no work
//     changes.AfterCommit([...] { NotifyListeners(...); });
//     transaction.commit = true;
//
// When the transaction commits, the staged files are put in place first,
// then the work runs once, in the order it was added, on the thread that
// destroys the transaction and outside it (work may open a transaction of
// its own). When it rolls back (commit not set, an exception, a failed
// preparation or a failed commit), the staged files are removed and the work
// is dropped unrun. An exception thrown by one piece of work is reported
// with an "ERROR: " line and the others still run.
//
// Staged files are written into the staging folder beside the database file
// (GetStagingFolder) and renamed over their targets after the commit; the
// set is recorded as part of the transaction, so RecoverStagedFiles can tell
// after a crash whether its transaction committed.
//
// Transactions do not nest: code that runs inside a caller's transaction adds
// to that transaction's change set (GetCurrent) instead of opening its own.
// Used by the transaction's thread only.
class ChangeSet {
public:
    using Work = std::function<void()>;

    // The folder below which the staged files of transactions on this
    // database's file are written: "Staging" beside the file.
    static constexpr std::string_view kStagingFolderName = "Staging";
    // The table, in the database's file, of the staged sets whose
    // transaction committed and whose files may not be in place yet.
    static constexpr std::string_view kCommittedSetsTable = "StagedFileSets";

    static std::filesystem::path GetStagingFolder(const SQLiteDatabase& database);

    // The change set of the transaction the calling thread has open on the
    // database's file, or null when it has none.
    static ChangeSet* GetCurrent(const SQLiteDatabase& database);

    ~ChangeSet();
    ChangeSet(const ChangeSet&) = delete;
    ChangeSet& operator=(const ChangeSet&) = delete;

    SQLiteDatabase::ScopedTransaction& GetTransaction() { return mTransaction; }

    // Runs `work` once after the commit.
    void AfterCommit(Work work);
    // The same, once per key: work added later under a key already present
    // replaces the earlier work and runs at its place (one preference write
    // or one reload of an object per commit, however often it changed). An
    // empty key is no key.
    void AfterCommit(const std::string& key, Work work);
    std::size_t GetWorkCount() const { return mWork.size(); }

    // A staged file that replaces `target` after the commit; write it in
    // sequence. Null on failure (reported), and the change set is failed.
    StagedFileSet::File* StageFile(const std::filesystem::path& target);
    // A staged file with the whole content at once.
    bool StageFile(const std::filesystem::path& target, std::string_view bytes);

    // Flushes the staged files (once, all together) and records the set in
    // the transaction. Call it when everything is staged, before setting
    // `commit`; the destructor of the transaction calls it otherwise. False
    // when anything staged failed or the set cannot be recorded ("ERROR: "
    // lines): the change set is failed, and the transaction then rolls back
    // even when `commit` is set. True at once with nothing staged.
    bool Prepare();
    bool HasFailed() const { return mFailed; }

private:
    friend class SQLiteDatabase::ScopedTransaction;

    explicit ChangeSet(SQLiteDatabase::ScopedTransaction& transaction);

    // Prepare, never throwing; false: roll back.
    bool PrepareForCommit();
    // After a commit that reported a failure: whether the record of the
    // staged set is in the database all the same. False without staged
    // files.
    bool WasCommitted();
    // After the transaction ended, committed or not.
    void Finish(bool committed);

    SQLiteDatabase::ScopedTransaction& mTransaction;
    std::vector<std::pair<std::string, Work>> mWork;
    std::unique_ptr<StagedFileSet> mFiles;
    // Records of sets completed earlier that the commit removes; given back
    // when the transaction rolls back.
    std::vector<std::string> mRecordsDropped;
    bool mPrepared = false;
    bool mFailed = false;
};

} // namespace Quorvane
