/*
 * Ends a child process at chosen stages of a change set, then runs recovery in the parent and
 * compares database rows with files. A set that ended before its commit must leave no row and the
 * old files, one that ended after it must leave the row and the new files. The parent opens the
 * database only after the child is gone. A second test covers recovery with nothing staged and on
 * a database that was never opened.
 */
#include "Database/StagedFileRecovery.h"

#include "Database/ChangeSet.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/Extraction.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace Quorvane {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing file shows up as a failed text
// comparison.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int Count(SoundDatabase& database, const std::string& table)
{
    int count = 0;
    database.RequireConnection().Execute("SELECT COUNT(*) FROM " + table, Poco::Data::Keywords::into(count));
    return count;
}

// A process that makes a change set and is killed at one of its stages: the
// child opens the database itself (this process has not opened it yet) and
// ends without running any destructor. The exit status tells whether it got
// that far.
int RunAndDie(const std::function<void()>& stages)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Its reports of the refused renames are expected.
        std::freopen("/dev/null", "w", stderr);
        // An exception must not leave this function in the child, or the copied test run would
        // carry on there as a second one.
        try {
            stages();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal all give -1, which no exit status
    // can equal.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(StagedFileRecoveryTest, AKilledProcessLeavesRowsAndFilesTogetherAfterRecovery)
{
    enum class Stage { Staging, Prepared, Committed };
    struct Case {
        const char* name;
        Stage stage;
        bool completed;
    };
    const Case cases[] = {
        {"killed while staging", Stage::Staging, false},
        {"killed after preparing, before the commit", Stage::Prepared, false},
        {"killed after the commit, before the files were in place", Stage::Committed, true},
    };
    for (const Case& c : cases) {
        DatabaseTestFolder folder;
        const std::string file = folder.File("quorvane.db");
        const fs::path a = folder.File("Data/a");
        const fs::path b = folder.File("Data/b");
        WriteText(a, "old a");
        const int status = RunAndDie([&] {
            // Allocated and not deleted, so that an early return from the lambda leaves database
            // and transaction as a kill would, with no destructor to undo or tidy anything.
            auto* database = new SoundDatabase("SoundDatabase");
            database->Open(file, false, true);
            RecoverStagedFiles(*database);
            auto* transaction = new SQLiteDatabase::ScopedTransaction(*database);
            ChangeSet& changes = transaction->GetChangeSet();
            SoundDatabase::Record record;
            record.mutable_info()->set_name(c.name);
            database->WriteRecordGetRowId(record);
            changes.StageFile(a, "new a");
            StagedFileSet::File* streamed = changes.StageFile(b);
            streamed->Write("new ");
            // At this point b has received only "new ", so the set ends half written and
            // unprepared.
            if (c.stage == Stage::Staging)
                return;
            streamed->Write("b");
            if (!changes.Prepare())
                ::_exit(3);
            if (c.stage == Stage::Prepared)
                return;
            // The commit goes through, and the file system refuses to put
            // the files in place, as if the process died right then: a
            // folder stands where each file goes.
            fs::remove(a);
            fs::create_directories(a / "in the way");
            fs::create_directories(b / "in the way");
            // Deleting the transaction with this flag set is what commits. The folders standing at
            // a and b then block the files, which leaves that work to recovery.
            transaction->commit = true;
            delete transaction;
        });
        ASSERT_EQ(status, 0) << c.name;
        if (c.stage == Stage::Committed) {
            // The obstacles go and the old text of a returns, so the new contents can come only
            // from recovery.
            fs::remove_all(a);
            fs::remove_all(b);
            WriteText(a, "old a");
        }

        SoundDatabase database("SoundDatabase");
        database.Open(file, false, true);
        ASSERT_TRUE(RecoverStagedFiles(database)) << c.name;
        EXPECT_EQ(Count(database, "SoundDatabase"), c.completed ? 1 : 0) << c.name;
        EXPECT_EQ(ReadText(a), c.completed ? "new a" : "old a") << c.name;
        EXPECT_EQ(fs::exists(b), c.completed) << c.name;
        if (c.completed) {
            EXPECT_EQ(ReadText(b), "new b") << c.name;
        }
        // A finished recovery leaves neither staged files nor a row for the committed set.
        EXPECT_TRUE(fs::is_empty(ChangeSet::GetStagingFolder(database))) << c.name;
        EXPECT_EQ(Count(database, std::string(ChangeSet::kCommittedSetsTable)), 0) << c.name;
    }
}

TEST(StagedFileRecoveryTest, NothingStagedIsNothingToDo)
{
    DatabaseTestFolder folder;
    SoundDatabase database("SoundDatabase");
    database.Open(folder.File("quorvane.db"), false, true);
    EXPECT_TRUE(RecoverStagedFiles(database));
    EXPECT_EQ(Count(database, std::string(ChangeSet::kCommittedSetsTable)), 0);
    // Recovery must not create the staging folder just to find it empty.
    EXPECT_FALSE(fs::exists(ChangeSet::GetStagingFolder(database)));

    SoundDatabase closed("SoundDatabase");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RecoverStagedFiles(closed));
    // rfind from position 0 can match only at the start, so the report has to begin with "ERROR:
    // ".
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u);
}

} // namespace
} // namespace Quorvane
