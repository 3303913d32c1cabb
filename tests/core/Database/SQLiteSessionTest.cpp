/*
 * Exercises SQLiteSession on real files: how sessions are shared by path, how the journal mode is
 * chosen, how statements are split over id sets, and how values are bound. A session holds one
 * connection per thread, which is why some tests start a second thread and compare what it sees.
 * The statement log collects display texts, and TakeLog empties it between steps. The file system
 * type comes from a replaceable reader, so both journal modes can be tested on one machine.
 */
#include "Database/SQLiteSession.h"

#include "Database/SQLiteJournalMode.h"
#include "Database/SparseSet.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/Binding.h"
#include "Poco/Data/DataException.h"
#include "Poco/Data/Extraction.h"
#include "Poco/Data/SQLite/SQLiteException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

namespace Quorvane {
namespace {

using Poco::Data::Keywords::into;
using Poco::Data::Keywords::use;

class SQLiteSessionTest : public ::testing::Test {
protected:
    // The reader is not part of a session and would stay in place for later tests. One of them
    // refers to local variables of its test, so it has to be removed before the next test opens a
    // file.
    void TearDown() override { SetFileSystemTypeReader({}); }

    std::shared_ptr<SQLiteSession> Open(const std::string& name = "test.db")
    {
        return SQLiteSession::GetSession(Poco::Path(mFolder.File(name)));
    }

    // Installs a log on the session that collects the display texts.
    void Log(SQLiteSession& session)
    {
        session.SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(text);
        });
    }

    std::vector<std::string> TakeLog()
    {
        std::lock_guard lock(mLogMutex);
        return std::exchange(mLog, {});
    }

    DatabaseTestFolder mFolder;
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

TEST_F(SQLiteSessionTest, OnePathTextSharesOneSessionWhileItLives)
{
    std::weak_ptr<SQLiteSession> first;
    {
        auto a = Open();
        auto b = Open();
        EXPECT_EQ(a, b);
        // The temporary session on the other file ends with this line, so it has no part in the
        // expiry check below.
        EXPECT_NE(Open("other.db"), a);
        // A weak pointer does not keep the session alive, so it can show that the session ended
        // with its last owner.
        first = a;
        a->Execute("CREATE TABLE t(v INTEGER)");
        b->Execute("INSERT INTO t VALUES(5)");
    }
    EXPECT_TRUE(first.expired());

    // This is a new session, so the value 5 has to come from the file.
    auto again = Open();
    int value = 0;
    again->Execute("SELECT v FROM t", into(value));
    EXPECT_EQ(value, 5);
}

TEST_F(SQLiteSessionTest, AFileThatCannotBeOpenedRegistersNothing)
{
    const Poco::Path missing(mFolder.File("no/such/folder/x.db"));
    // The library retries a failing open for the whole login timeout.
    const int loginTimeout = SQLiteSession::SetLoginTimeout(1);
    EXPECT_THROW(SQLiteSession::GetSession(missing), Poco::Data::ConnectionFailedException);
    // The timeout holds for all sessions, so the old value, returned by the first call, is put
    // back at once.
    SQLiteSession::SetLoginTimeout(loginTimeout);
    // The failed open must not get in the way of a later one on a path that works.
    auto session = Open();
    EXPECT_TRUE(session->Execute("SELECT 1"));
}

struct JournalCase {
    std::optional<long> fileSystemType;
    const char* mode;
};

TEST_F(SQLiteSessionTest, JournalModeFollowsTheFileSystemType)
{
    const JournalCase cases[] = {
        {0x6969, "delete"},     // NFS
        {0x7C7C6673, "delete"},
        {0xEF53, "wal"},        // ext4
        {0x01021994, "wal"},    // tmpfs
        {std::nullopt, "wal"},  // statfs failed
    };
    int n = 0;
    for (const JournalCase& c : cases) {
        // The reader is replaced before the file is opened, because the mode is chosen at that
        // moment. It captures c by reference and is used only while this pass of the loop runs.
        SetFileSystemTypeReader([&](const std::string&) { return c.fileSystemType; });
        // Each case gets a new file, because WAL mode is recorded in the database file and would
        // carry over to the next case.
        auto session = Open("journal" + std::to_string(n++) + ".db");
        std::string mode;
        int busyTimeout = 0;
        session->Execute("PRAGMA journal_mode", into(mode));
        session->Execute("PRAGMA busy_timeout", into(busyTimeout));
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(busyTimeout, 10000);

        // Another thread's connection opens the same way.
        std::string otherMode;
        // The join makes it possible to read otherMode afterwards and keeps c alive while the
        // thread's new connection is opened.
        std::thread([&] { session->Execute("PRAGMA journal_mode", into(otherMode)); }).join();
        EXPECT_EQ(otherMode, c.mode);
    }
}

TEST_F(SQLiteSessionTest, ARefusedJournalModeChangePrintsTwoLinesAndKeepsTheConnection)
{
    // With this type the file starts in delete mode, so that asking for WAL below is a real change
    // which SQLite can refuse.
    SetFileSystemTypeReader([](const std::string&) { return std::optional<long>(0x6969); });
    auto session = Open();
    session->Execute("CREATE TABLE t(v INTEGER)");
    session->BeginTransaction();
    // SQLite refuses to enter WAL inside a transaction.
    ::testing::internal::CaptureStdout();
    session->SetJournalMode("WAL");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Failed to set WAL journal mode: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("cannot change into wal mode from within a transaction\n"
                           "\tThe filesystem may not be compatible.\n"),
        std::string::npos)
        << printed;

    // The refusal must leave the open transaction intact, so the insert and the commit still work
    // on the same connection.
    session->Execute("INSERT INTO t VALUES(1)");
    session->EndTransaction(true);
    std::string mode;
    int count = 0;
    session->Execute("PRAGMA journal_mode", into(mode));
    session->Execute("SELECT count(*) FROM t", into(count));
    EXPECT_EQ(mode, "delete");
    EXPECT_EQ(count, 1);
}

struct IdSetCase {
    const char* name;
    std::vector<std::pair<long, long>> ranges;
    std::vector<std::string> statements;
};

// Joins the ids from first up to but not including last: IdList(0, 100, 2) gives 0,2 and so on up
// to 98, which is 50 ids and thus one full list.
std::string IdList(long first, long last, long step = 1)
{
    std::string text;
    for (long id = first; id < last; id += step)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

TEST_F(SQLiteSessionTest, IdSetsGoOutAsRangesAndBoundedInLists)
{
    std::vector<std::pair<long, long>> isolated;
    // Ranges of one id with a gap after each do not merge, so 120 separate ids remain and are
    // split into lists of 50, 50 and 20.
    for (long id = 0; id < 240; id += 2)
        isolated.emplace_back(id, id + 1);
    const IdSetCase cases[] = {
        {"run", {{3, 5}}, {"DELETE FROM t WHERE rowid BETWEEN 3 AND 4"}},
        {"single", {{7, 8}}, {"DELETE FROM t WHERE rowid IN (7)"}},
        {"120 isolated", isolated,
            {"DELETE FROM t WHERE rowid IN (" + IdList(0, 100, 2) + ")",
                "DELETE FROM t WHERE rowid IN (" + IdList(100, 200, 2) + ")",
                "DELETE FROM t WHERE rowid IN (" + IdList(200, 240, 2) + ")"}},
        {"isolated around a run", {{1, 2}, {10, 20}, {30, 31}},
            {"DELETE FROM t WHERE rowid BETWEEN 10 AND 19", "DELETE FROM t WHERE rowid IN (1,30)"}},
    };
    auto session = Open();
    session->Execute("CREATE TABLE t(v INTEGER)");
    Log(*session);
    for (const IdSetCase& c : cases) {
        SparseSet<long> ids;
        for (const auto& [first, last] : c.ranges)
            ids.AddRange(first, last);
        // The last two arguments are the shortest run written as a range and the largest number of
        // ids in a list.
        EXPECT_TRUE(session->ExecuteForIdSet("DELETE FROM t", {}, ids, 2, 50)) << c.name;
        EXPECT_EQ(TakeLog(), c.statements) << c.name;
    }
    // An empty set runs nothing and returns false; the bare statement would delete all rows.
    EXPECT_FALSE(session->ExecuteForIdSet("DELETE FROM t", {}, SparseSet<long>(), 2, 50));
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SQLiteSessionTest, AnExtractionCollectsOverTheIdSetsStatementsInTheirOrder)
{
    auto session = Open();
    session->Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER)");
    for (int id = 1; id <= 10; ++id)
        session->Execute(SqlStatement("INSERT INTO t VALUES(?,?)", {id, id * 10}));
    SparseSet<long> ids;
    ids.Add(1);
    ids.AddRange(4, 7);
    ids.Add(9);
    std::vector<long> values;
    // Bound values of the statement travel with each of its pieces.
    session->ExecuteForIdSet(SqlStatement("SELECT v + ? FROM t", {1}), into(values), ids, 2, 50);
    // The run 4 to 6 is read first and gives 41, 51 and 61, and the list with 1 and 9 follows with
    // 11 and 91. The results are therefore not in id order.
    EXPECT_EQ(values, (std::vector<long>{41, 51, 61, 11, 91}));

    values.clear();
    session->ExecuteForRowIds("SELECT v FROM t", into(values), {});
    EXPECT_TRUE(values.empty());
    // The end of the range is excluded here too, so 2 to 4 reads the rows 2 and 3.
    session->ExecuteForRowRange("SELECT v FROM t", into(values), 2, 4);
    EXPECT_EQ(values, (std::vector<long>{20, 30}));
}

TEST_F(SQLiteSessionTest, BoundValuesAreStoredAsTheyAreAndNeverRunAsText)
{
    auto session = Open();
    // Column v has no type, so SQLite stores each value in the form it was bound in and converts
    // nothing.
    session->Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
    // The position in this list becomes the row's id, which the checks at the end rely on: 6 is
    // the null and 9 the blob.
    const std::vector<BoundValue> hostile = {
        "it's",
        "x'); DROP TABLE t; --",
        "'; DELETE FROM t; SELECT '",
        std::string("nul\0inside", 10),
        "\xff\xfe invalid \xc3",
        "%_\\",
        nullptr,
        -1,
        2.5,
        BoundValue::Blob{0, 1, 2, 0xff},
    };
    Log(*session);
    for (size_t i = 0; i < hostile.size(); ++i)
        session->Execute(SqlStatement("INSERT INTO t VALUES(?,?)", {long(i), hostile[i]}));
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), hostile.size());
    // The display text doubles the quote inside the value, so that it reads as one literal.
    EXPECT_EQ(log[1], "INSERT INTO t VALUES(1,'x''); DROP TABLE t; --')");

    int count = 0;
    session->Execute("SELECT count(*) FROM t", into(count));
    EXPECT_EQ(count, static_cast<int>(hostile.size()));
    for (size_t i = 0; i < hostile.size(); ++i) {
        const auto& expected = hostile[i].Get();
        // Only texts are compared here; the null, the numbers and the blob are passed over.
        if (const auto* text = std::get_if<std::string>(&expected)) {
            // Every byte is stored; Poco's text extraction ends at a NUL.
            int storedBytes = 0;
            // The cast is needed because length() of a text counts characters and stops at the
            // first NUL, while for a blob it counts bytes: the text with the NUL gives 10 and not
            // 3.
            session->Execute(SqlStatement("SELECT length(CAST(v AS BLOB)) FROM t WHERE id=?", {long(i)}),
                into(storedBytes));
            EXPECT_EQ(storedBytes, static_cast<int>(text->size())) << i;
            std::string stored;
            session->Execute(SqlStatement("SELECT v FROM t WHERE id=?", {long(i)}), into(stored));
            // Without a NUL find returns npos, and substr then gives the whole text.
            EXPECT_EQ(stored, text->substr(0, text->find('\0'))) << i;
            int found = 0;
            session->Execute(SqlStatement("SELECT count(*) FROM t WHERE v=?", {*text}), into(found));
            EXPECT_EQ(found, 1) << i;
        }
    }
    std::string type;
    session->Execute("SELECT typeof(v) FROM t WHERE id=6", into(type));
    EXPECT_EQ(type, "null");
    session->Execute("SELECT typeof(v) FROM t WHERE id=9", into(type));
    EXPECT_EQ(type, "blob");
}

TEST_F(SQLiteSessionTest, APocoBindingFollowsTheStatementsOwnValues)
{
    auto session = Open();
    session->Execute("CREATE TABLE t(a, b)");
    std::string b = "from use";
    // The statement's own value takes the first placeholder and the Poco binding the next one. use
    // refers to its variable, so b has to exist until the statement has run.
    session->Execute(SqlStatement("INSERT INTO t VALUES(?,?)", {"own"}), use(b));
    std::string a;
    std::string stored;
    session->Execute("SELECT b FROM t", into(stored));
    EXPECT_EQ(stored, "from use");
    session->Execute("SELECT a FROM t", into(a));
    EXPECT_EQ(a, "own");
}

TEST_F(SQLiteSessionTest, EachThreadHasItsOwnConnectionAndLastRowId)
{
    auto session = Open();
    session->Execute("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, v)");
    EXPECT_EQ(session->GetLastInsertRowId(), 0);
    session->Execute("INSERT INTO t(v) VALUES(1)");
    std::int64_t otherBefore = -1;
    std::int64_t otherAfter = -1;
    // The new thread gets a connection of its own, and SQLite keeps the last inserted row id per
    // connection. It therefore starts at 0 although row 1 exists, and ends at 3 while this thread
    // still sees 1.
    std::thread([&] {
        otherBefore = session->GetLastInsertRowId();
        session->Execute("INSERT INTO t(v) VALUES(2)");
        session->Execute("INSERT INTO t(v) VALUES(3)");
        otherAfter = session->GetLastInsertRowId();
        EXPECT_EQ(session->GetConnectionCount(), 2u);
    }).join();
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherAfter, 3);
    EXPECT_EQ(session->GetLastInsertRowId(), 1);
    // The other thread's connection closed when it ended.
    EXPECT_EQ(session->GetConnectionCount(), 1u);
}

} // namespace
} // namespace Quorvane
