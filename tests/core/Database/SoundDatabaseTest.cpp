/*
 * Checks the fixed description of the table, meaning its columns, indexes and column handlers, and
 * then that opening a database turns this description into a real schema. Most tests need only a
 * constructed SoundDatabase, because the description is available before a file is opened. Column
 * and index numbers are positions in these tables, so the order of the expected lists matters as
 * much as their content. The last test opens a file twice to show that a matching table is left as
 * it is.
 */
#include "Database/SoundDatabase.h"

#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

using D = SQLiteDatabase;
namespace Db = ZarnProtocolMessage::SoundDatabase;

TEST(SoundDatabase, ColumnTableInColumnOrder)
{
    // The position in this list is the column number. UUID, FilePath and ReferenceUUID are the
    // text columns that do not carry the NOCASE flag.
    const struct {
        const char* name;
        D::ColumnType type;
        std::int32_t flags;
    } expected[] = {
        {"ID", D::SQL_INTEGER, D::COLUMN_PRIMARY_KEY | D::COLUMN_AUTOINCREMENT},
        {"UUID", D::SQL_VARCHAR, 0},
        {"DataType", D::SQL_INTEGER, 0},
        {"Name", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"FilePath", D::SQL_VARCHAR, 0},
        {"ReferenceUUID", D::SQL_VARCHAR, 0},
        {"Genre", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"InstrumentMainCategory", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"InstrumentSubCategory", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"Author", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"SongTitle", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"SongArtist", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"CreatedDateTime", D::SQL_INTEGER, 0},
        {"LastModifiedDateTime", D::SQL_INTEGER, 0},
        {"LastAccessedDateTime", D::SQL_INTEGER, 0},
        {"TotalPlayTime", D::SQL_INTEGER, 0},
        {"Tag", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"Rating", D::SQL_INTEGER, 0},
        {"Collection", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"IndexInCollection", D::SQL_INTEGER, 0},
        {"PCMMemorySize", D::SQL_INTEGER, 0},
        {"SystemMemorySize", D::SQL_INTEGER, 0},
        {"Color", D::SQL_INTEGER, 0},
        {"Note", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"IsInProgramBank", D::SQL_INTEGER, 0},
        {"BankAndProgram", D::SQL_INTEGER, 0},
        {"Product", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"AdditionalType", D::SQL_VARCHAR, D::COLUMN_NOCASE},
        {"WriteProtected", D::SQL_INTEGER, 0},
    };
    const SoundDatabase database("SoundDatabase");
    ASSERT_EQ(database.GetColumnCount(), 29);
    // Guards the loop below, which reads both tables with the same number.
    ASSERT_EQ(std::size(expected), 29u);
    int nocase = 0;
    for (std::int32_t n = 0; n < 29; ++n) {
        const D::ColumnDefinition* column = database.GetColumn(n);
        ASSERT_NE(column, nullptr) << n;
        EXPECT_EQ(column->name, expected[n].name) << n;
        EXPECT_EQ(column->type, expected[n].type) << n;
        EXPECT_EQ(column->flags, expected[n].flags) << n;
        // The comparison adds 1 for a column with the flag and 0 for one without.
        nocase += (column->flags & D::COLUMN_NOCASE) != 0;
    }
    EXPECT_EQ(nocase, 12) << "the keyword columns";
    // Ties two of the protocol's column constants to the table, where a shift in the order would
    // make them name another column.
    EXPECT_EQ(database.GetColumn(Db::COLUMN_COLLECTION_NAME)->name, "Collection");
    EXPECT_EQ(database.GetColumn(Db::COLUMN_WRITE_PROTECTED)->name, "WriteProtected");
}

TEST(SoundDatabase, ColumnsIndexesAndHandlersOutOfRangeAreNone)
{
    const SoundDatabase database("SoundDatabase");
    // Columns run from 0 to 28, so 29 is the first number past the end. Negative numbers and the
    // extremes of the type must also give null rather than an access outside the table.
    for (const std::int32_t n : {29, 30, -1, -29, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(database.GetColumn(n), nullptr) << n;
        EXPECT_EQ(SoundDatabase::GetColumnTypeHandler(n), nullptr) << n;
    }
    for (const std::int32_t n : {7, 8, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(database.GetIndex(n), nullptr) << n;
    EXPECT_NE(database.GetIndex(6), nullptr);
    for (std::int32_t n = 0; n < 29; ++n)
        EXPECT_NE(SoundDatabase::GetColumnTypeHandler(n), nullptr) << n;
}

TEST(SoundDatabase, SevenIndexesInOrder)
{
    // Listed by index number, not by name as in the open test below. In the two indexes with two
    // columns the order of the columns counts as well.
    const struct {
        const char* name;
        std::vector<std::int32_t> columns;
    } expected[] = {
        {"UUID", {Db::COLUMN_UUID}},
        {"Name", {Db::COLUMN_NAME}},
        {"DataType", {Db::COLUMN_DATA_TYPE}},
        {"BankAndIndex", {Db::COLUMN_COLLECTION_NAME, Db::COLUMN_INDEX_IN_COLLECTION}},
        {"Rating", {Db::COLUMN_RATING}},
        {"Color", {Db::COLUMN_COLOR}},
        {"BankAndProgram", {Db::COLUMN_IS_IN_PROGRAM_BANK, Db::COLUMN_BANK_AND_PROGRAM}},
    };
    const SoundDatabase database("SoundDatabase");
    ASSERT_EQ(database.GetIndexCount(), 7);
    for (std::int32_t n = 0; n < 7; ++n) {
        const D::IndexDefinition& index = *database.GetIndex(n);
        EXPECT_EQ(index.name, expected[n].name);
        // Fatal on a mismatch, since the inner loop reads the expected columns by the position in
        // the actual ones.
        ASSERT_EQ(index.columns.size(), expected[n].columns.size()) << index.name;
        for (std::size_t i = 0; i < index.columns.size(); ++i) {
            EXPECT_EQ(index.columns[i].column, expected[n].columns[i]) << index.name;
            // The index entries carry no flags of their own; collation comes from the column they
            // refer to.
            EXPECT_EQ(index.columns[i].flags, 0) << index.name;
        }
    }
    // Name and Collection collate without letter case in their indexes.
    EXPECT_TRUE(database.GetColumn(database.GetIndex(1)->columns[0].column)->flags & D::COLUMN_NOCASE);
    EXPECT_TRUE(database.GetColumn(database.GetIndex(3)->columns[0].column)->flags & D::COLUMN_NOCASE);
}

// The column, index and handler tables belong to no single instance. Pointers taken from an
// instance that is already destroyed must equal those from later ones, whatever their table name,
// and constructing more instances must not append the seven indexes again.
TEST(SoundDatabase, LaterInstancesShareTheTables)
{
    std::vector<const SoundDatabase::ColumnTypeHandler*> handlers;
    const D::IndexDefinition* firstIndex = nullptr;
    const D::ColumnDefinition* firstColumn = nullptr;
    {
        const SoundDatabase first("SoundDatabase");
        for (std::int32_t n = 0; n < 29; ++n)
            handlers.push_back(SoundDatabase::GetColumnTypeHandler(n));
        firstIndex = first.GetIndex(0);
        firstColumn = first.GetColumn(0);
    }
    const SoundDatabase second("Other");
    const SoundDatabase third("SoundDatabase");
    EXPECT_EQ(second.GetIndexCount(), 7);
    EXPECT_EQ(third.GetIndexCount(), 7);
    EXPECT_EQ(third.GetIndex(0), firstIndex);
    EXPECT_EQ(second.GetColumn(0), firstColumn);
    for (std::int32_t n = 0; n < 29; ++n)
        EXPECT_EQ(SoundDatabase::GetColumnTypeHandler(n), handlers[n]) << n;
}

TEST(SoundDatabase, TableNameLosesTheCleanUpCharactersWhereverTheyStand)
{
    // The length is given explicitly, so the set is exactly five characters: double quote, tab,
    // newline, carriage return and space.
    EXPECT_EQ(SoundDatabase::kNameCleanUpCharacters, std::string_view("\"\t\n\r ", 5));
    // Puts each character once inside the name and once at its end, so trimming the ends alone
    // would not pass.
    for (const char c : SoundDatabase::kNameCleanUpCharacters)
        EXPECT_EQ(SoundDatabase(std::string("Sound") + c + "Database" + c).GetTableName(), "SoundDatabase");
    EXPECT_EQ(SoundDatabase("\"Sound Data\tbase\"\n").GetTableName(), "SoundDatabase");
}

// Opened the program's way, through the base's table management.
TEST(SoundDatabase, OpenCreatesTheTableWithItsSevenIndexes)
{
    OpenSoundDatabase table;
    // Joins the definitions of all 29 columns with commas, which is the text SQLite keeps for the
    // table.
    std::string expected = "CREATE TABLE SoundDatabase(";
    for (std::int32_t n = 0; n < 29; ++n)
        expected += (n > 0 ? "," : "") + table.Database().GetColumn(n)->GetDefinition();
    EXPECT_EQ(table.Query<std::string>("SELECT sql FROM sqlite_master WHERE type='table' AND name='SoundDatabase'"),
        expected + ")");
    // Searching backwards from position 0 tests for a prefix. The literal start is needed because
    // the text above comes from the program's own definitions and would follow a mistake in them.
    EXPECT_EQ(expected.rfind("CREATE TABLE SoundDatabase(ID INTEGER PRIMARY KEY AUTOINCREMENT,UUID VARCHAR,", 0), 0u);

    // Index names end in an underscore and a tail that changes from one database to the next, so
    // each is cut at its first underscore. Sorting removes any dependence on the order in which
    // the names are returned.
    auto prefixes = [&] {
        std::vector<std::string> names;
        table.Database().GetIndexNames(names);
        for (std::string& name : names)
            name = name.substr(0, name.find('_'));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> wanted = {
        "BankAndIndex", "BankAndProgram", "Color", "DataType", "Name", "Rating", "UUID"};
    EXPECT_EQ(prefixes(), wanted);
    std::vector<std::string> sql;
    // Twelve columns have the NOCASE flag, but only Name and Collection among them are indexed,
    // hence two statements. Sorted by text, BankAndIndex comes before Name.
    table.Session().Execute("SELECT sql FROM sqlite_master WHERE type='index' AND sql LIKE '%NOCASE%' ORDER BY sql",
        Poco::Data::Keywords::into(sql));
    ASSERT_EQ(sql.size(), 2u);
    EXPECT_NE(sql[0].find("(Collection COLLATE NOCASE, IndexInCollection)"), std::string::npos) << sql[0];
    EXPECT_NE(sql[1].find("(Name COLLATE NOCASE)"), std::string::npos) << sql[1];

    // Opening again keeps the rows and adds no index.
    table.Add(ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM, "Kept", "", 1);
    // A second instance opens the same file while the first is still open, and it must see the row
    // the first one added.
    SoundDatabase again("SoundDatabase");
    again.Open(table.File(), false, true);
    EXPECT_EQ(again.GetHighestRowId(), 1);
    EXPECT_EQ(table.Query<int>("SELECT count(*) FROM SoundDatabase"), 1);
    // New indexes would have new tails and so would not clash by name; they would show here as
    // repeated prefixes.
    EXPECT_EQ(prefixes(), wanted);
}

} // namespace
} // namespace Quorvane
