/*
 * Checks that staged files and after-commit work share the fate of the SQLite transaction that
 * owns their change set. A test opens a ScopedTransaction, takes its ChangeSet, stages files or
 * registers callbacks, and sets the commit flag. The outcome is decided when the transaction
 * leaves its scope, so rows, files, callbacks and stderr are examined after the closing brace.
 * Failures are provoked with an impossible path, a file size limit and throwing callbacks. The
 * last test looks at the database's own record of staged sets and at recovery.
 */
#include "Database/ChangeSet.h"

#include "Database/SQLiteSession.h"
#include "Database/StagedFileRecovery.h"
#include "OpenSoundDatabase.h"

#include "Poco/Data/SQLite/SQLiteException.h"

#include "core/System/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

using Testing::FileSizeLimit;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing the result with real content
// also proves that the file exists.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The error_code overloads keep a failed lookup from throwing. If existence cannot be determined,
// the folder counts as missing.
bool IsEmptyOrMissing(const fs::path& folder)
{
    std::error_code error;
    return !fs::exists(folder, error) || fs::is_empty(folder, error);
}

// Googletest builds a new fixture for each test, so each starts with its own OpenSoundDatabase and
// no rows from the test before.
class ChangeSetTest : public testing::Test {
protected:
    SoundDatabase& Table() { return mDatabase.Database(); }
    int RowCount() { return mDatabase.Query<int>("SELECT COUNT(*) FROM SoundDatabase"); }
    fs::path Target(const std::string& name) const
    {
        return fs::path(mDatabase.File()).parent_path() / "Data" / name;
    }
    void AddRow(const std::string& name) { mDatabase.Add(1, name, "", 1); }

    OpenSoundDatabase mDatabase;
};

// A row and a staged file change together with the work after them: all of
// it when the transaction commits, none of it on every way of rolling back.
TEST_F(ChangeSetTest, WorkAndFilesFollowTheCommitAndNeverARollback)
{
    enum class End { Commit, NoCommit, Exception, FailedStaging };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"committed", End::Commit},
        {"commit not set", End::NoCommit},
        {"an exception leaves the scope", End::Exception},
        {"a staged file fails, commit set anyway", End::FailedStaging},
    };
    for (const Case& c : cases) {
        const fs::path target = Target(c.name);
        const int rowsBefore = RowCount();
        int runs = 0;
        // No row count can be -1, so this value shows that the work did not run.
        int rowsSeenByWork = -1;
        std::string fileSeenByWork;
        // Capturing spans the whole transaction scope, because messages may be printed while the
        // transaction is being destroyed.
        testing::internal::CaptureStderr();
        try {
            SQLiteDatabase::ScopedTransaction transaction(Table());
            ChangeSet& changes = transaction.GetChangeSet();
            EXPECT_EQ(&changes, &transaction.GetChangeSet());
            AddRow(c.name);
            ASSERT_TRUE(changes.StageFile(target, "content"));
            // The database path is a regular file, so nothing can be created below it. The null
            // result also marks the set as failed, which must stop the commit requested further
            // down.
            if (c.end == End::FailedStaging) {
                EXPECT_EQ(changes.StageFile(fs::path(mDatabase.File()) / "below-a-file"), nullptr);
            }
            // The lambda holds references and runs while the transaction is destroyed. What it
            // captures is therefore declared outside the try block and still alive then.
            changes.AfterCommit([&] {
                ++runs;
                rowsSeenByWork = RowCount();
                fileSeenByWork = ReadText(target);
            });
            // Staging keeps the content away from its destination; the target appears only with
            // the commit.
            EXPECT_FALSE(fs::exists(target));
            if (c.end == End::Exception)
                throw std::runtime_error("step failed");
            // The failed staging case gets true here, so its rollback comes from the failed set
            // and not from the flag. The exception case never arrives at this line.
            transaction.commit = c.end != End::NoCommit;
        } catch (const std::runtime_error&) {
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        const bool committed = c.end == End::Commit;
        EXPECT_EQ(runs, committed ? 1 : 0) << c.name;
        // The committed row stays for the later rounds, so counts are relative: the first round
        // goes from 0 to 1 and the other three must stay at 1.
        EXPECT_EQ(RowCount(), rowsBefore + (committed ? 1 : 0)) << c.name;
        EXPECT_EQ(fs::exists(target), committed) << c.name;
        if (committed) {
            EXPECT_EQ(rowsSeenByWork, rowsBefore + 1) << c.name;
            EXPECT_EQ(fileSeenByWork, "content") << c.name;
        }
        EXPECT_EQ(errors.find("ERROR: ") != std::string::npos, c.end == End::FailedStaging) << errors;
        EXPECT_FALSE(Table().GetConnection()->IsInTransaction()) << c.name;
        EXPECT_TRUE(IsEmptyOrMissing(ChangeSet::GetStagingFolder(Table()))) << c.name;
    }
}

TEST_F(ChangeSetTest, AFailedWriteIsReportedAndLeavesRowAndFileAsTheyWere)
{
    const fs::path target = Target("sound");
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "old";
    // Starting from true makes the later check prove that Prepare answered false.
    bool prepared = true;
    bool ran = false;
    testing::internal::CaptureStderr();
    {
        SQLiteDatabase::ScopedTransaction transaction(Table());
        ChangeSet& changes = transaction.GetChangeSet();
        AddRow("new");
        StagedFileSet::File* file = changes.StageFile(target);
        ASSERT_NE(file, nullptr);
        changes.AfterCommit([&] { ran = true; });
        {
            // 4096 bytes cannot fit under a limit of 16. The inner block destroys the limit before
            // Prepare and the rollback, so the failure belongs to the staged file and not to the
            // database.
            FileSizeLimit limit(16);
            ASSERT_TRUE(limit.Applied());
            file->Write(std::string(4096, 'x'));
        }
        prepared = changes.Prepare();
        EXPECT_TRUE(changes.HasFailed());
        transaction.commit = prepared;
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(prepared);
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_FALSE(ran);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(ReadText(target), "old");
}

TEST_F(ChangeSetTest, KeyedWorkRunsOncePerCommitInOrder)
{
    std::vector<std::string> ran;
    {
        SQLiteDatabase::ScopedTransaction transaction(Table());
        ChangeSet& changes = transaction.GetChangeSet();
        changes.AfterCommit([&] { ran.push_back("first"); });
        changes.AfterCommit("preferences", [&] { ran.push_back("preferences 1"); });
        changes.AfterCommit([&] { ran.push_back("second"); });
        // Registering a key again replaces the earlier work but keeps its place: "preferences 2"
        // runs between "first" and "second", and "preferences 1" never runs.
        changes.AfterCommit("preferences", [&] { ran.push_back("preferences 2"); });
        // The exception must not stop the work registered after it nor escape from the
        // transaction's destructor; it ends up as an error on stderr.
        changes.AfterCommit("reload", [&] { throw std::runtime_error("reload failed"); });
        changes.AfterCommit("", [&] { ran.push_back("no key"); });
        changes.AfterCommit("", [&] { ran.push_back("no key"); });
        // Seven registrations leave six items, because the second "preferences" took the place of
        // the first.
        EXPECT_EQ(changes.GetWorkCount(), 6u);
        transaction.commit = true;
        testing::internal::CaptureStderr();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "preferences 2", "second", "no key", "no key"}));
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("reload failed"), std::string::npos) << errors;
}

// Transactions do not nest; code inside one adds to its change set instead,
// and that work follows the outer transaction's end.
TEST_F(ChangeSetTest, NestedCodeJoinsTheTransactionOpenOnItsThread)
{
    // A separate SoundDatabase object on the same file shows that the open change set is found by
    // file, not by object.
    SoundDatabase sameFile("SoundDatabase");
    sameFile.Open(mDatabase.File(), false, false);
    EXPECT_EQ(ChangeSet::GetCurrent(sameFile), nullptr);
    for (const bool commit : {true, false}) {
        int outerRuns = 0;
        int innerRuns = 0;
        bool joinedAfterCommit = false;
        {
            SQLiteDatabase::ScopedTransaction outer(Table());
            outer.GetChangeSet().AfterCommit([&] {
                ++outerRuns;
                // The commit is over: work may open a transaction of its own.
                joinedAfterCommit = ChangeSet::GetCurrent(sameFile) != nullptr;
                SQLiteDatabase::ScopedTransaction own(Table());
                own.commit = true;
            });
            EXPECT_THROW(SQLiteDatabase::ScopedTransaction inner(sameFile), Poco::Data::SQLite::SQLiteException);
            ChangeSet* current = ChangeSet::GetCurrent(sameFile);
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current, &outer.GetChangeSet());
            EXPECT_EQ(&current->GetTransaction(), &outer);
            current->AfterCommit([&] { ++innerRuns; });
            // Only the committing round keeps this row, hence a single row after both rounds.
            AddRow("outer");
            outer.commit = commit;
        }
        EXPECT_EQ(outerRuns, commit ? 1 : 0);
        EXPECT_EQ(innerRuns, commit ? 1 : 0);
        EXPECT_FALSE(joinedAfterCommit);
        EXPECT_EQ(ChangeSet::GetCurrent(sameFile), nullptr);
    }
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(ChangeSetTest, OnlyTheLatestCompletedSetStaysRecorded)
{
    for (int i = 0; i < 3; ++i) {
        SQLiteDatabase::ScopedTransaction transaction(Table());
        ASSERT_TRUE(transaction.GetChangeSet().StageFile(Target("file" + std::to_string(i)), "x"));
        ASSERT_TRUE(transaction.GetChangeSet().Prepare());
        transaction.commit = true;
    }
    // Three sets were committed, yet one record remains: completing a set clears away the record
    // of the one before. Recovery then removes the last record and leaves the finished files
    // alone.
    EXPECT_EQ(mDatabase.Query<int>("SELECT COUNT(*) FROM StagedFileSets"), 1);
    ASSERT_TRUE(RecoverStagedFiles(Table()));
    EXPECT_EQ(mDatabase.Query<int>("SELECT COUNT(*) FROM StagedFileSets"), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadText(Target("file" + std::to_string(i))), "x");
}

} // namespace
} // namespace Quorvane
