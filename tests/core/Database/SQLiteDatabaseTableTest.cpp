/*
 * Exercises SQLiteDatabase through a table described by plain lists, against a real file in a test
 * folder. Opening is checked for a new file, for stored tables that are kept, widened or copied
 * and recreated, and for a copy that fails. The other tests change, delete and count rows by id
 * set and compare the statements that ran with the rows left behind. Two views of the SQL serve
 * this: the session's log holds display texts with the values filled in, while the SQLite trace
 * holds the compiled texts with their placeholders.
 */
#include "Database/SQLiteDatabase.h"

#include "Database/DatabaseFileCopy.h"
#include "Database/SQLiteSession.h"
#include "Database/SqlText.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/DataException.h"
#include "Poco/Data/Extraction.h"
#include "Poco/Data/SQLite/Utility.h"
#include "Poco/Exception.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>

namespace Quorvane {
namespace {

using Poco::Data::Keywords::into;

// The positions in this list matter: index definitions and the value maps given to UpdateRows name
// a column by its position, so 1 is name and 4 is rating.
const std::vector<SQLiteDatabase::ColumnDefinition> kThingColumns = {
    {"id", SQLiteDatabase::SQL_INTEGER, SQLiteDatabase::COLUMN_PRIMARY_KEY | SQLiteDatabase::COLUMN_AUTOINCREMENT},
    {"name", SQLiteDatabase::SQL_VARCHAR, SQLiteDatabase::COLUMN_NOCASE},
    {"kind", SQLiteDatabase::SQL_INTEGER, 0},
    {"tags", SQLiteDatabase::SQL_VARCHAR, SQLiteDatabase::COLUMN_NOCASE},
    {"rating", SQLiteDatabase::SQL_INTEGER, 0},
};

// Each part of an index is a column position with its flags, so byKindRating covers kind and then
// rating in descending order.
const std::vector<SQLiteDatabase::IndexDefinition> kThingIndexes = {
    {"byName", {{1, 0}}},
    {"byKindRating", {{2, 0}, {4, SQLiteDatabase::INDEX_DESC}}},
};

// The NOCASE flag of name and tags leaves no trace in this text; it shows up as COLLATE NOCASE in
// the index on name instead.
const std::string kThingsCreateText =
    "CREATE TABLE Things(id INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR,kind INTEGER,tags VARCHAR,rating INTEGER)";

// A table described by the lists it is given: the first `columns` of the
// five columns above and their indexes.
class ThingTable : public SQLiteDatabase {
public:
    // The number of columns must not exceed the five of kThingColumns, because it is added to the
    // begin iterator unchecked. With indexes set to false the index list stays empty.
    explicit ThingTable(std::size_t columns = kThingColumns.size(), bool indexes = true,
        std::string_view name = "Things")
        : SQLiteDatabase(name), mColumns(kThingColumns.begin(), kThingColumns.begin() + std::ptrdiff_t(columns))
    {
        if (indexes)
            mIndexes = kThingIndexes;
    }

    std::int32_t GetColumnCount() const override { return std::int32_t(mColumns.size()); }
    const ColumnDefinition* GetColumn(std::int32_t n) const override
    {
        // A position outside the list gives a null pointer, negative ones included; the sign is
        // tested first because the cast would turn -1 into a huge number.
        return n >= 0 && std::size_t(n) < mColumns.size() ? &mColumns[std::size_t(n)] : nullptr;
    }
    std::int32_t GetIndexCount() const override { return std::int32_t(mIndexes.size()); }
    const IndexDefinition* GetIndex(std::int32_t n) const override
    {
        return n >= 0 && std::size_t(n) < mIndexes.size() ? &mIndexes[std::size_t(n)] : nullptr;
    }

    using SQLiteDatabase::ReadHighestRowId;

    // Binds the table object to a session without Open's checks.
    void Attach(std::shared_ptr<SQLiteSession> session) { connection = std::move(session); }

private:
    // GetColumn and GetIndex hand out pointers into these vectors, which stay valid because both
    // lists are filled in the constructor and not changed afterwards.
    std::vector<ColumnDefinition> mColumns;
    std::vector<IndexDefinition> mIndexes;
};

class SQLiteDatabaseTableTest : public ::testing::Test {
protected:
    std::string DatabasePath() const { return mFolder.File("things.db"); }
    std::filesystem::path FolderPath() const { return std::filesystem::path(DatabasePath()).parent_path(); }

    // Returns the session that the table's Open uses too, since one path shares one session while
    // it lives. A test that holds it can therefore log what Open itself runs.
    std::shared_ptr<SQLiteSession> Session() { return SQLiteSession::GetSession(Poco::Path(DatabasePath())); }

    void Log(SQLiteSession& session)
    {
        // The callback keeps a pointer to the fixture, so the session must not run statements
        // after the test has ended. The lock covers statements that come from other threads.
        session.SetStatementLog([this](const std::string& text) {
            std::lock_guard lock(mLogMutex);
            mLog.push_back(text);
        });
    }

    std::vector<std::string> TakeLog()
    {
        std::lock_guard lock(mLogMutex);
        // The exchange leaves an empty log behind, so each call returns only what ran since the
        // previous one.
        return std::exchange(mLog, {});
    }

    // Every text that SQLite compiles on this thread's connection, as it
    // runs: the statement texts without their bound values.
    void TraceCompiledTexts(SQLiteSession& session)
    {
        // For SQLITE_TRACE_STMT the third callback argument is the prepared statement, and
        // sqlite3_sql returns its text with the placeholders unexpanded. The trace belongs to one
        // connection and writes into mCompiled, which must outlive it.
        sqlite3_trace_v2(Poco::Data::SQLite::Utility::dbHandle(session.GetConnection()), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* statement, void*) {
                const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                static_cast<std::vector<std::string>*>(context)->push_back(text ? text : "");
                return 0;
            },
            &mCompiled);
    }

    std::string StoredCreateText(SQLiteSession& session, const std::string& table = "Things")
    {
        std::vector<std::string> sql;
        session.Execute(SqlStatement("SELECT sql FROM sqlite_master WHERE type='table' AND name=?", {table}),
            into(sql));
        // An empty string stands for a table that is not in the schema.
        return sql.empty() ? std::string() : sql.front();
    }

    std::vector<std::string> SchemaTexts(SQLiteSession& session)
    {
        std::vector<std::string> sql;
        // SQLite stores NULL as the text of the indexes it makes by itself, and ifnull turns that
        // into an empty string so that each schema entry yields one element.
        session.Execute("SELECT ifnull(sql,'') FROM sqlite_master ORDER BY name", into(sql));
        return sql;
    }

    int RowCount(SQLiteSession& session, const std::string& table = "Things")
    {
        int count = 0;
        session.Execute("SELECT count(*) FROM " + table, into(count));
        return count;
    }

    std::vector<std::filesystem::path> KeptCopies() const
    {
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(FolderPath())) {
            const std::string name = entry.path().filename().string();
            // The underscore keeps things.db itself out, and the extension test keeps out side
            // files such as things.db-wal, whose extension is .db-wal.
            if (name.rfind("things_", 0) == 0 && entry.path().extension() == ".db")
                copies.push_back(entry.path());
        }
        return copies;
    }

    // Inserts rows 1..count with name "n<id>", kind id % 7 and rating id % 3.
    void InsertRows(ThingTable& table, int count)
    {
        SQLiteSession& session = *table.GetConnection();
        // One transaction around all rows spares a commit for each insert, which counts with the
        // 400 rows of the counting test.
        session.Execute("BEGIN");
        for (int id = 1; id <= count; ++id) {
            SqlStatement insert;
            table.BuildInsertStatement(insert);
            // The values have to be bound in column order, because the insert statement has
            // placeholders only and names no columns. For id 5 the row is 5, n5, 5, an empty text
            // and 2.
            insert.Bind(id).Bind("n" + std::to_string(id)).Bind(id % 7).Bind("").Bind(id % 3);
            session.Execute(insert);
        }
        session.Execute("COMMIT");
    }

    DatabaseTestFolder mFolder;
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
    std::vector<std::string> mCompiled;
};

std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // The unsigned type keeps the shift in range: 0xFF gives index 15 twice and so FF, where a
    // signed char could give a negative index. The digits are upper case to equal the result of
    // SQLite's hex().
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

bool IsStoredIndexName(const std::string& name, const std::string& prefix)
{
    // A stored name is the prefix, an underscore and 32 lower-case hexadecimal digits, which makes
    // 33 extra characters. For byName that is 39 in all, so byNameOld and byName_0 both fail on
    // the length.
    if (name.size() != prefix.size() + 33 || name.compare(0, prefix.size() + 1, prefix + "_") != 0)
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(prefix.size() + 1), name.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(ColumnDefinitionTest, DefinitionTextAndItsStoredPrefixes)
{
    const SQLiteDatabase::ColumnDefinition id = kThingColumns[0];
    const SQLiteDatabase::ColumnDefinition name = kThingColumns[1];
    EXPECT_EQ(id.GetDefinition(), "id INTEGER PRIMARY KEY AUTOINCREMENT");
    EXPECT_EQ(name.GetDefinition(), "name VARCHAR"); // the case flag is not part of it
    std::string appended = "x,";
    name.AppendDefinition(appended);
    EXPECT_EQ(appended, "x,name VARCHAR");

    // The argument is the stored text, and it matches when it is the whole definition or a
    // beginning of it. A stored column may therefore lack AUTOINCREMENT, but it may not say more
    // than the definition, and upper and lower case count as different.
    EXPECT_TRUE(id.MatchesDefinition("id INTEGER PRIMARY KEY AUTOINCREMENT"));
    EXPECT_TRUE(id.MatchesDefinition("id INTEGER PRIMARY KEY"));
    EXPECT_TRUE(id.MatchesDefinition(""));
    EXPECT_FALSE(id.MatchesDefinition("id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"));
    EXPECT_FALSE(name.MatchesDefinition("name INTEGER"));
    EXPECT_FALSE(name.MatchesDefinition("Name VARCHAR"));
}

TEST_F(SQLiteDatabaseTableTest, OpenOnANewFileCreatesTheTableAndItsIndexes)
{
    ThingTable table;
    // The second argument asks for a rebuild and the third for the missing indexes; with false as
    // the third the table is left without them.
    table.Open(DatabasePath(), false, true);
    SQLiteSession& session = *table.GetConnection();

    EXPECT_EQ(StoredCreateText(session), kThingsCreateText);
    EXPECT_EQ(table.GetRecordedColumnCount(), 5);
    EXPECT_EQ(table.GetPrimaryKeyColumn(), 0);
    EXPECT_EQ(table.GetHighestRowId(), 0);
    EXPECT_TRUE(KeptCopies().empty());

    std::vector<std::string> names;
    table.GetIndexNames(names);
    ASSERT_EQ(names.size(), 2u);
    // The names come in no fixed order. Sorting puts byKindRating before byName, as K comes before
    // N, and agrees with the ORDER BY name of the query below, so names and texts can be paired by
    // position.
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(IsStoredIndexName(names[0], "byKindRating")) << names[0];
    EXPECT_TRUE(IsStoredIndexName(names[1], "byName")) << names[1];

    std::vector<std::string> indexTexts;
    session.Execute("SELECT sql FROM sqlite_master WHERE type='index' ORDER BY name", into(indexTexts));
    ASSERT_EQ(indexTexts.size(), 2u);
    EXPECT_EQ(indexTexts[0], "CREATE INDEX " + names[0] + " ON Things(kind, rating DESC)");
    EXPECT_EQ(indexTexts[1], "CREATE INDEX " + names[1] + " ON Things(name COLLATE NOCASE)");
}

TEST_F(SQLiteDatabaseTableTest, OpenRereadsTheHighestRowIdAndRecreateEmptiesTheTable)
{
    {
        ThingTable table;
        table.Open(DatabasePath(), false, true);
        InsertRows(table, 3);
        // The row goes, but sqlite_sequence still holds 3, because AUTOINCREMENT does not give out
        // an id again after a deletion.
        table.GetConnection()->Execute("DELETE FROM Things WHERE id=3");
    }
    // The first table has left its scope, so this object starts with nothing read and has to take
    // the highest id from the file.
    ThingTable table;
    table.Open(DatabasePath(), false, true);
    EXPECT_EQ(table.GetHighestRowId(), 3); // handed out, though deleted since
    EXPECT_EQ(RowCount(*table.GetConnection()), 2);

    // A rebuild asks for the empty table: no copy, no error.
    ::testing::internal::CaptureStderr();
    // The rows given up by a rebuild are meant to go, unlike those of a mismatched table, which
    // are copied to another file first.
    table.Open(DatabasePath(), true, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(RowCount(*table.GetConnection()), 0);
    EXPECT_EQ(StoredCreateText(*table.GetConnection()), kThingsCreateText);
    EXPECT_TRUE(KeptCopies().empty());
    std::vector<std::string> names;
    table.GetIndexNames(names);
    EXPECT_EQ(names.size(), 2u);
}

// A stored table and what Open should make of it. The entries of additions are compared in order,
// because ADD COLUMN appends at the end and the columns have to arrive in the order of the
// definitions.
struct StoredTableCase {
    const char* label;
    const char* storedCreateText;
    bool keptAsItIs;                    // rows kept, no copy, no error
    std::vector<std::string> additions; // ALTER TABLE statements, in order
    // This is read from the sequence, not from the rows. A table stored without AUTOINCREMENT has
    // no entry there and gives 0 although it holds row 5, and a recreated table starts at 0 as
    // well.
    std::int64_t highestRowId;
};

// Columns are compared by position. Missing ones at the end are added, extra ones at the end are
// tolerated, and a different type, name or letter case among the shared ones makes the table a
// mismatch.
const StoredTableCase kStoredTableCases[] = {
    {"prefix", "CREATE TABLE Things(id INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR,kind INTEGER)", true,
        {"ALTER TABLE Things ADD COLUMN tags VARCHAR", "ALTER TABLE Things ADD COLUMN rating INTEGER"}, 5},
    {"prefix without autoincrement", "CREATE TABLE Things(id INTEGER PRIMARY KEY, name VARCHAR)", true,
        {"ALTER TABLE Things ADD COLUMN kind INTEGER", "ALTER TABLE Things ADD COLUMN tags VARCHAR",
            "ALTER TABLE Things ADD COLUMN rating INTEGER"},
        0},
    {"same columns, other spacing",
        "CREATE TABLE Things(id INTEGER PRIMARY KEY AUTOINCREMENT,\n name VARCHAR , kind INTEGER,tags VARCHAR,"
        "rating INTEGER)",
        true, {}, 5},
    {"extra columns", "CREATE TABLE Things(id INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR,kind INTEGER,"
                      "tags VARCHAR,rating INTEGER,note VARCHAR)",
        true, {}, 5},
    {"column of another type", "CREATE TABLE Things(id INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR,kind VARCHAR)",
        false, {}, 0},
    {"column of another name",
        "CREATE TABLE Things(id INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR,type INTEGER)", false, {}, 0},
    {"column of another case", "CREATE TABLE Things(ID INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR)", false,
        {}, 0},
};

class SQLiteDatabaseOpenStoredTest : public SQLiteDatabaseTableTest,
                                      public ::testing::WithParamInterface<StoredTableCase> {};

TEST_P(SQLiteDatabaseOpenStoredTest, KeepsWidensOrRecreatesAfterKeepingACopy)
{
    const StoredTableCase& c = GetParam();
    // The session is held from before Open until the end of the test, so that the log set on it
    // also sees the statements of Open.
    auto session = Session();
    session->Execute(c.storedCreateText);
    // Only id and name are filled, the two columns that every stored table of the kept cases has.
    // In the case with the upper-case ID this still works, since SQLite ignores case in column
    // names.
    session->Execute("INSERT INTO Things(id, name) VALUES(5, 'kept')");
    Log(*session);

    ThingTable table;
    ::testing::internal::CaptureStderr();
    table.Open(DatabasePath(), false, true);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> additions;
    for (const std::string& text : TakeLog()) {
        if (text.rfind("ALTER TABLE", 0) == 0)
            additions.push_back(text);
    }
    EXPECT_EQ(additions, c.additions);
    // The count is 5 in each case, also for the stored table that has a sixth column.
    EXPECT_EQ(table.GetRecordedColumnCount(), 5);
    EXPECT_EQ(table.GetHighestRowId(), c.highestRowId);
    std::vector<std::string> names;
    table.GetIndexNames(names);
    EXPECT_EQ(names.size(), 2u);

    const auto copies = KeptCopies();
    if (c.keptAsItIs) {
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(copies.empty());
        std::string name;
        session->Execute("SELECT name FROM Things WHERE id=5", into(name));
        EXPECT_EQ(name, "kept");
        // Without additions the stored text has to be the same to the letter, including its odd
        // spacing; ALTER TABLE would have rewritten it.
        if (c.additions.empty()) {
            EXPECT_EQ(StoredCreateText(*session), c.storedCreateText);
        }
        return;
    }

    EXPECT_EQ(StoredCreateText(*session), kThingsCreateText);
    EXPECT_EQ(RowCount(*session), 0);
    ASSERT_EQ(copies.size(), 1u);
    // The report is a single line that starts with ERROR and names the file of the copy, so that
    // the old rows can be found again.
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(copies[0].string()), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);

    // The copy is a database of its own with the table as it was.
    auto kept = SQLiteSession::GetSession(Poco::Path(copies[0].string()));
    EXPECT_EQ(StoredCreateText(*kept), c.storedCreateText);
    std::string name;
    kept->Execute("SELECT name FROM Things WHERE id=5", into(name));
    EXPECT_EQ(name, "kept");
}

INSTANTIATE_TEST_SUITE_P(StoredTables, SQLiteDatabaseOpenStoredTest, ::testing::ValuesIn(kStoredTableCases),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced: "extra columns" becomes extra_columns. The labels must still differ after
        // that, as names have to be unique.
        std::string name;
        for (const char* p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(SQLiteDatabaseTableTest, AMismatchThatCannotBeCopiedLeavesTheTableAsItIs)
{
    auto session = Session();
    session->Execute("CREATE TABLE Things(id INTEGER PRIMARY KEY, title VARCHAR)");
    session->Execute("INSERT INTO Things VALUES(1, 'kept')");
    // A copy cannot be written while the thread is inside a transaction.
    session->Execute("BEGIN");
    // The table runs on this thread's connection of the same session and is therefore inside the
    // open transaction too.
    ThingTable table;
    ::testing::internal::CaptureStderr();
    // The failed copy has to stop Open before the old table is dropped, because its rows would
    // exist nowhere else.
    EXPECT_THROW(table.Open(DatabasePath(), false, true), Poco::Exception);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    session->Execute("ROLLBACK");
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_EQ(RowCount(*session), 1);
    EXPECT_EQ(StoredCreateText(*session), "CREATE TABLE Things(id INTEGER PRIMARY KEY, title VARCHAR)");
    EXPECT_TRUE(KeptCopies().empty());
}

TEST_F(SQLiteDatabaseTableTest, MissingIndexesAreCreatedOncePerPrefix)
{
    ThingTable table;
    table.Open(DatabasePath(), false, false);
    // The old entry shows that GetIndexNames replaces the contents of the vector, whereas
    // GetCaseInsensitiveColumnNames appends to it.
    std::vector<std::string> names = {"left over"};
    table.GetIndexNames(names);
    EXPECT_TRUE(names.empty());

    // CreateIndex does not look for an existing index: each call makes another one under a new
    // name. Only CreateMissingIndexes compares prefixes first.
    table.CreateIndex(1);
    table.CreateIndex(1);
    table.CreateIndex(7); // no such index: nothing
    table.GetIndexNames(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    EXPECT_TRUE(IsStoredIndexName(names[0], "byKindRating"));
    EXPECT_TRUE(IsStoredIndexName(names[1], "byKindRating"));

    // An index of another table, and one of this table whose name only
    // begins like a wanted one, do not count.
    table.GetConnection()->Execute("CREATE TABLE Other(name VARCHAR)");
    table.GetConnection()->Execute("CREATE INDEX byName_0 ON Other(name)");
    table.GetConnection()->Execute("CREATE INDEX byNameOld ON Things(name)");
    table.CreateMissingIndexes();
    table.GetIndexNames(names);
    // The four are the two byKindRating indexes, byNameOld and the new byName one. The index on
    // Other is not listed because the names are read for this table alone.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return IsStoredIndexName(n, "byName"); }), 1);

    table.CreateMissingIndexes();
    std::vector<std::string> again;
    table.GetIndexNames(again);
    EXPECT_EQ(again.size(), 4u);
}

TEST_F(SQLiteDatabaseTableTest, InsertStatementHasOnePlaceholderPerColumn)
{
    ThingTable table(3, false);
    table.Open(DatabasePath(), false, true);
    // The text already there shows that the statement is appended and not assigned.
    std::string text = "-- ";
    table.BuildInsertStatement(text);
    EXPECT_EQ(text, "-- INSERT OR REPLACE INTO Things VALUES(?,?,?)");

    SqlStatement insert;
    table.BuildInsertStatement(insert);
    insert.Bind(4).Bind("a").Bind(2);
    EXPECT_EQ(insert.GetDisplayText(), "INSERT OR REPLACE INTO Things VALUES(4,'a',2)");
    table.GetConnection()->Execute(insert);
    // The id is an INTEGER PRIMARY KEY and so is the rowid itself, which is why the bound 4 comes
    // back.
    EXPECT_EQ(table.GetLastInsertRowId(), 4);
}

TEST_F(SQLiteDatabaseTableTest, UpdateRowsBindsEachValueInItsColumnsType)
{
    ThingTable table;
    table.Open(DatabasePath(), false, true);
    InsertRows(table, 6);
    SQLiteSession& session = *table.GetConnection();
    Log(session);

    SparseSet<long> ids;
    ids.AddRange(1, 4);
    ids.Add(5);
    // The keys are column positions, and the map sorts them, so the SET list follows the column
    // order however the entries are written. Each value is converted to its column's type: true
    // becomes 1 for rating, and 17 becomes the text '17' for tags.
    table.UpdateRows(ids, {{4, true}, {1, std::string("O'Brien")}, {2, Poco::Int64(9)}, {3, 17}});
    // Each piece of the id set is a statement of its own, the run 1 to 3 first and then the list
    // with the single id 5.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
        "UPDATE Things SET name='O''Brien',kind=9,tags='17',rating=1 WHERE rowid BETWEEN 1 AND 3",
        "UPDATE Things SET name='O''Brien',kind=9,tags='17',rating=1 WHERE rowid IN (5)",
    }));

    std::vector<std::string> rows;
    // typeof shows how each value is stored, which a plain read would hide. Rows 4 and 6 are not
    // in the set and keep their inserted values, such as kind 4 and rating 4 % 3 = 1.
    session.Execute("SELECT id||':'||name||':'||typeof(kind)||kind||':'||typeof(tags)||tags||':'||rating "
                    "FROM Things ORDER BY id",
        into(rows));
    EXPECT_EQ(rows, (std::vector<std::string>{
        "1:O'Brien:integer9:text17:1", "2:O'Brien:integer9:text17:1", "3:O'Brien:integer9:text17:1",
        "4:n4:integer4:text:1", "5:O'Brien:integer9:text17:1", "6:n6:integer6:text:0"}));

    // A decimal text and an integral floating value fit an integer column.
    table.UpdateRows(ids, {{2, std::string("12")}, {4, 2.0}});
    std::string kind;
    session.Execute("SELECT typeof(kind)||kind||':'||typeof(rating)||rating FROM Things WHERE id=5", into(kind));
    EXPECT_EQ(kind, "integer12:integer2");

    // Nothing to do: nothing runs.
    TakeLog();
    // An empty id set must not turn into an update without a condition, and an empty map would
    // leave SET without an assignment.
    table.UpdateRows(SparseSet<long>(), {{2, 1}});
    table.UpdateRows(ids, {});
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SQLiteDatabaseTableTest, UpdateRowsRefusesBadEntriesBeforeAnyStatement)
{
    ThingTable table;
    table.Open(DatabasePath(), false, true);
    InsertRows(table, 3);
    Log(*table.GetConnection());
    SparseSet<long> ids;
    ids.AddRange(1, 4);

    try {
        // The valid entry for column 1 comes before the empty one, so the empty log below proves
        // that all entries are checked before the first statement runs.
        table.UpdateRows(ids, {{1, std::string("x")}, {2, Poco::Dynamic::Var()}});
        ADD_FAILURE() << "no exception";
    } catch (const Poco::InvalidAccessException& exception) {
        EXPECT_EQ(exception.message(), "Can not convert empty value.");
    }

    // These are texts that are no plain number, a value with a fraction, 9223372036854775808,
    // which is one more than a signed 64-bit integer holds, and the positions 9 and -1, where
    // there is no column.
    const std::map<std::int32_t, Poco::Dynamic::Var> refused[] = {
        {{1, std::string("x")}, {2, std::string("1; DROP TABLE Things")}},
        {{2, std::string("7 OR 1=1")}},
        {{2, 2.5}},
        {{4, Poco::UInt64(1) << 63}},
        {{9, 1}},
        {{-1, 1}},
    };
    for (const auto& values : refused)
        EXPECT_THROW(table.UpdateRows(ids, values), Poco::InvalidArgumentException);
    EXPECT_TRUE(TakeLog().empty());
    std::string name;
    table.GetConnection()->Execute("SELECT name FROM Things WHERE id=1", into(name));
    EXPECT_EQ(name, "n1");
}

TEST_F(SQLiteDatabaseTableTest, DeleteRowsGoesInRangesAndLists)
{
    ThingTable table;
    table.Open(DatabasePath(), false, true);
    InsertRows(table, 10);
    Log(*table.GetConnection());
    SparseSet<long> ids;
    ids.Add(2);
    ids.AddRange(4, 7);
    ids.Add(9);
    table.DeleteRows(ids);
    // Isolated ids are gathered across the runs between them, so 2 and 9 share one list although 4
    // to 6 lie in between.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
        "DELETE FROM Things WHERE rowid BETWEEN 4 AND 6",
        "DELETE FROM Things WHERE rowid IN (2,9)",
    }));
    std::vector<int> left;
    table.GetConnection()->Execute("SELECT id FROM Things ORDER BY id", into(left));
    EXPECT_EQ(left, (std::vector<int>{1, 3, 7, 8, 10}));
}

TEST_F(SQLiteDatabaseTableTest, CountDistinctValuesBuildsOneStatementFromTheIntervals)
{
    ThingTable table;
    table.Open(DatabasePath(), false, true);
    InsertRows(table, 400);
    Log(*table.GetConnection());

    // Works out the answer from the way InsertRows fills kind. Ids outside 1 to 400 have no row
    // and are left out, as the query does not find them either.
    const auto expected = [](const SparseSet<long>& ids) {
        std::set<long> kinds;
        ids.ForEachId([&](long id) {
            if (id >= 1 && id <= 400)
                kinds.insert(id % 7);
        });
        return std::int32_t(kinds.size());
    };

    SparseSet<long> small;
    small.Add(3);
    small.AddRange(10, 13);
    small.Add(20);
    // The ids 3, 10, 11, 12 and 20 have the kinds 3, 3, 4, 5 and 6, so the count is 4. It has to
    // come from one statement: separate counts for the range and the list would add up to 5, with
    // kind 3 counted twice.
    EXPECT_EQ(table.CountDistinctValues(small, 2), expected(small));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
        "SELECT COUNT(DISTINCT kind) FROM Things WHERE rowid BETWEEN 10 AND 12 OR rowid IN(3,20)"}));

    // Only isolated ids: the text of the single IN list.
    SparseSet<long> isolated;
    isolated.Add(7);
    isolated.Add(14);
    // Both 7 and 14 have kind 0, which makes one distinct value.
    EXPECT_EQ(table.CountDistinctValues(isolated, 2), 1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"SELECT COUNT(DISTINCT kind) FROM Things WHERE rowid IN(7,14)"}));

    EXPECT_EQ(table.CountDistinctValues(SparseSet<long>(), 2), 0);
    // SQLite accepts an empty IN list, which matches no row, so the query still runs and gives 0.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"SELECT COUNT(DISTINCT kind) FROM Things WHERE rowid IN()"}));

    // 120 isolated ids go in lists of at most 50; a wide run stays one range.
    SparseSet<long> mixed;
    for (long id = 1; id <= 240; id += 2)
        mixed.Add(id);
    mixed.AddRange(300, 1000000);
    // The odd ids up to 239 give 120 rows, and of the wide run only 300 to 400 exist, which gives
    // 101 more.
    EXPECT_EQ(table.CountDistinctValues(mixed, 1), 120 + 101); // every name differs
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // The lists hold 50, 50 and 20 ids, and a list has one comma fewer than it has ids. The rest
    // of the statement has none.
    EXPECT_EQ(std::count(log[0].begin(), log[0].end(), ','), 49 + 49 + 19);
    EXPECT_NE(log[0].find("rowid BETWEEN 300 AND 999999"), std::string::npos);
    EXPECT_NE(log[0].find("rowid IN(201,"), std::string::npos); // the third list begins there

    // More runs than SQLite allows OR terms in one flat chain.
    SparseSet<long> runs;
    // This makes 2000 runs of two ids, while SQLite limits the depth of an expression to 1000 by
    // default and a flat chain of ORs gets one level deeper with each term. The terms therefore
    // have to be nested in groups.
    for (long first = 1; first < 6000; first += 3)
        runs.AddRange(first, first + 2);
    EXPECT_EQ(table.CountDistinctValues(runs, 2), expected(runs));
    EXPECT_EQ(TakeLog().size(), 1u);
}

TEST_F(SQLiteDatabaseTableTest, CaseInsensitiveColumnsInColumnOrder)
{
    ThingTable table;
    std::vector<std::string> names = {"first"};
    table.GetCaseInsensitiveColumnNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "name", "tags"}));
}

// A table whose name would change the probes' conditions if it went into
// their texts: it finds neither the other table's stored text, its indexes
// nor its sequence.
TEST_F(SQLiteDatabaseTableTest, TheTableNameIsAValueInEveryProbe)
{
    {
        ThingTable things;
        things.Open(DatabasePath(), false, true);
        InsertRows(things, 4);
    }
    auto session = Session();
    const std::vector<std::string> schema = SchemaTexts(*session);
    ThingTable hostile(kThingColumns.size(), true, "x' OR '1'='1");
    // The spaces are dropped from the name, so the probes below are compared with this shorter
    // form.
    ASSERT_EQ(hostile.GetTableName(), "x'OR'1'='1");
    // Opened by hand: the table itself cannot be created under that name.
    Log(*session);
    TraceCompiledTexts(*session);
    hostile.Attach(session);

    EXPECT_FALSE(hostile.UpgradeTable(true));
    std::vector<std::string> names;
    hostile.GetIndexNames(names);
    EXPECT_TRUE(names.empty());
    // The sequence of Things stands at 4 by now, so a 0 shows that its entry was not taken for
    // this table's.
    hostile.ReadHighestRowId();
    EXPECT_EQ(hostile.GetHighestRowId(), 0);

    const std::string quoted = QuoteSqlString("x'OR'1'='1");
    // The log shows the name as a quoted literal because it prints display texts; the trace
    // checked after it shows that SQLite received a placeholder there.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
        "SELECT sql FROM sqlite_master WHERE type='table' AND name=" + quoted,
        "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=" + quoted,
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='sqlite_sequence'",
        "SELECT seq FROM sqlite_sequence WHERE name=" + quoted,
    }));
    for (const std::string& text : mCompiled)
        EXPECT_EQ(text.find("OR'1'"), std::string::npos) << text;

    // Its definitions are refused by SQLite as one statement each.
    mCompiled.clear();
    EXPECT_THROW(hostile.CreateIndex(0), Poco::Exception);
    ASSERT_FALSE(mCompiled.empty());
    // The first statement asks whether the new index name is free, and only then comes the CREATE
    // INDEX that SQLite rejects.
    EXPECT_EQ(mCompiled[0], "SELECT count(name) FROM sqlite_master WHERE name=?");
    EXPECT_THROW(hostile.CreateTable(true), Poco::Exception);
    EXPECT_EQ(SchemaTexts(*session), schema);
}

TEST_F(SQLiteDatabaseTableTest, HostileTextsAreStoredAsTheyAre)
{
    ThingTable table;
    table.Open(DatabasePath(), false, true);
    InsertRows(table, 2);
    SQLiteSession& session = *table.GetConnection();
    const std::vector<std::string> schema = SchemaTexts(session);
    TraceCompiledTexts(session);

    // The length of 12 is given because construction from the bare literal would stop at the NUL
    // after "before".
    const std::string texts[] = {
        "O'Brien",
        "x'); DROP TABLE Things; --",
        "'; DELETE FROM Things WHERE '1'='1",
        std::string("before\0after", 12),
        "\xFF\xFE not UTF-8 \xC3",
        "100% _matches_",
        "?",
    };
    SparseSet<long> first;
    first.Add(1);
    for (const std::string& text : texts) {
        mCompiled.clear();
        table.UpdateRows(first, {{1, text}, {3, text}});
        // The compiled text is the same for each of the values, since they travel as bindings;
        // only the row id is written into it.
        EXPECT_EQ(mCompiled, (std::vector<std::string>{"UPDATE Things SET name=?,tags=? WHERE rowid IN (1)"}));
        // As hexadecimal: a text extraction ends at a NUL.
        std::vector<std::string> stored;
        // UNION ALL keeps both rows although they are equal; a plain UNION would merge them into
        // one.
        session.Execute("SELECT hex(name) FROM Things WHERE id=1 UNION ALL SELECT hex(tags) FROM Things WHERE id=1",
            into(stored));
        EXPECT_EQ(stored, (std::vector<std::string>{Hex(text), Hex(text)}));
        EXPECT_EQ(RowCount(session), 2);
        EXPECT_EQ(SchemaTexts(session), schema);
    }
    std::string other;
    // Row 2 is not in the id set, so a changed name here would mean that the condition reached too
    // far.
    session.Execute("SELECT name FROM Things WHERE id=2", into(other));
    EXPECT_EQ(other, "n2");
}

} // namespace
} // namespace Quorvane
