/*
 * Checks how a database is copied to a dated file beside it. One test fixes the naming scheme,
 * including the suffix for a name already in use; the other copies a live WAL database, provokes a
 * failure inside a transaction, and then opens the copy to read its row back.
 */
#include "Database/DatabaseFileCopy.h"

#include "Database/SQLiteSession.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/Extraction.h"
#include "Poco/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace Quorvane {
namespace {

TEST(DatabaseFileCopyTest, CopyNamesAreDatedAndNeverTaken)
{
    DatabaseTestFolder testFolder;
    const std::string database = testFolder.File("things.db");
    const std::filesystem::path folder = std::filesystem::path(database).parent_path();
    // tm counts years from 1900 and months from 0, so this is 31 January 2024. With tm_isdst at
    // -1, mktime works out daylight saving itself, and the local time in the name matches in any
    // time zone.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    const std::string first = GetDatabaseCopyPath(database, time);
    EXPECT_EQ(first, (folder / "things_20240131_235958.db").string());
    // An empty file is enough to occupy the first name and force the "_2" suffix.
    std::FILE* file = std::fopen(first.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(GetDatabaseCopyPath(database, time), (folder / "things_20240131_235958_2.db").string());
}

TEST(DatabaseFileCopyTest, TheCopyHoldsTheRowsOfTheWriteAheadLog)
{
    DatabaseTestFolder folder;
    std::string copy;
    {
        auto session = SQLiteSession::GetSession(Poco::Path(folder.File("things.db")));
        // In WAL mode a fresh row may still be outside the main file, where a plain file copy
        // would miss it.
        ASSERT_EQ(session->GetJournalMode(), "WAL");
        session->Execute("CREATE TABLE t(v VARCHAR)");
        session->Execute(SqlStatement("INSERT INTO t VALUES(?)", {"it's kept"}));
        copy = KeepDatabaseCopy(*session);
        EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(folder.File("things.db")).parent_path());
        EXPECT_EQ(std::filesystem::path(copy).filename().string().rfind("things_", 0), 0u);
        // Inside a transaction no copy can be written, and none is left.
        session->Execute("BEGIN");
        EXPECT_THROW(KeepDatabaseCopy(*session), Poco::Exception);
        session->Execute("ROLLBACK");
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(copy).parent_path()))
        files += entry.path().extension() == ".db" ? 1 : 0;
    // The source and one copy; the attempt inside the transaction added nothing.
    EXPECT_EQ(files, 2);
    auto kept = SQLiteSession::GetSession(Poco::Path(copy));
    std::string value;
    kept->Execute("SELECT v FROM t", Poco::Data::Keywords::into(value));
    EXPECT_EQ(value, "it's kept");
}

} // namespace
} // namespace Quorvane
