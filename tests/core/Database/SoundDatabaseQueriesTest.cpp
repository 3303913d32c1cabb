/*
 * Runs the lookup, listing and update queries of SoundDatabase and checks both their results and
 * the SQL they send. The fixture's tests work on five known rows and compare the statement log, in
 * which values appear written out. The last test stores texts full of quotes, wildcards and SQL,
 * searches for them in several ways, and listens to SQLite itself to see that those texts reach it
 * as bound values and not as part of a statement. TakeLog empties the log, so each comparison
 * covers the statements since the one before.
 */
#include "Database/SoundDatabase.h"

#include "Database/UuidText.h"
#include "OpenSoundDatabase.h"

#include "Poco/Data/SQLite/Utility.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Strings = std::vector<std::string>;

class SoundDatabaseQueriesTest : public ::testing::Test {
protected:
    // The number at the end of each line is the row id, and the fourth argument gives the row the
    // uuid U(n) of the same number. Rows 1 and 2 differ only in case, rows 1 and 3 share a name
    // under different data types. The tests compare the whole log from their first query on, so
    // filling the table must leave nothing in it.
    void SetUp() override
    {
        mTable.Add(Db::DATA_TYPE_MULTISAMPLE, "Alpha", "Bank A", 1, {"Wave"}); // 1
        mTable.Add(Db::DATA_TYPE_MULTISAMPLE, "alpha", "bank a", 2);           // 2
        mTable.Add(Db::DATA_TYPE_PROGRAM, "Alpha", "Bank B", 3);               // 3
        mTable.Add(Db::DATA_TYPE_PROGRAM, "Beta", "", 4);                      // 4
        mTable.Add(Db::DATA_TYPE_MULTISAMPLE, "Gamma", "Bank B", 5, {"Loop"}); // 5
    }

    // The uuid of row n for n from 1 to 5. U(9) belongs to no row and serves as old content of an
    // output container.
    static Uuid U(std::uint8_t byte) { return OpenSoundDatabase::MakeUuid(byte); }

    OpenSoundDatabase mTable;
    // Bound to a part of mTable, which therefore has to be declared first: members are initialised
    // in the order of their declaration.
    SoundDatabase& mDatabase = mTable.Database();
};

TEST_F(SoundDatabaseQueriesTest, SelectRecordsWhereReadsTheFirstRowAndKeepsReferenceIds)
{
    SoundDatabase::Record record;
    // Reference ids do not come from the row that is read, so this one must survive a successful
    // read.
    record.add_reference_id(77);
    ASSERT_TRUE(mDatabase.SelectRecordsWhere(Db::COLUMN_ID, 3, record));
    EXPECT_EQ(record.id(), 3);
    EXPECT_EQ(record.info().name(), "Alpha");
    EXPECT_EQ(record.data_type(), Db::DATA_TYPE_PROGRAM);
    ASSERT_EQ(record.reference_id_size(), 1);
    EXPECT_EQ(record.reference_id(0), 77);

    // A search without a match returns false and leaves the record as it was; the serialized forms
    // compare all of its fields at once.
    const SoundDatabase::Record before = record;
    EXPECT_FALSE(mDatabase.SelectRecordsWhere(Db::COLUMN_ID, 99, record));
    EXPECT_EQ(record.SerializeAsString(), before.SerializeAsString());
    // Column numbers outside the table, 29 and -1 here, are refused before any SQL runs: the
    // expected log below has no statement for them.
    EXPECT_FALSE(mDatabase.SelectRecordsWhere(29, 1, record));
    EXPECT_FALSE(mDatabase.SelectRecordsWhereText(-1, "x", record));

    ASSERT_TRUE(mDatabase.SelectRecordsWhereText(Db::COLUMN_UUID, UuidToBase64Text(U(5)), record));
    EXPECT_EQ(record.id(), 5);
    const Strings expected = {
        "SELECT * FROM SoundDatabase WHERE ID=3",
        "SELECT * FROM SoundDatabase WHERE ID=99",
        "SELECT * FROM SoundDatabase WHERE UUID='" + UuidToBase64Text(U(5)) + "'",
    };
    EXPECT_EQ(mTable.TakeLog(), expected);
}

TEST_F(SoundDatabaseQueriesTest, UuidsForIdsInRangesAndListsReservedByRows)
{
    EXPECT_EQ(mDatabase.GetUuidForRowId(2), U(2));
    // An id without a row gives the default Uuid instead of an error.
    EXPECT_EQ(mDatabase.GetUuidForRowId(42), Uuid());

    SparseSet<long> ids;
    // The end of a range is exclusive: 1 to 4 holds the ids 1, 2 and 3, hence "BETWEEN 1 AND 3"
    // below. The single id 5 goes into an IN list with a statement of its own.
    ids.AddRange(1, 4);
    ids.Add(5);
    std::vector<Uuid> uuids{U(9)};
    mDatabase.GetUuidsForIds(ids, uuids);
    // U(9) is gone: the call replaces what the vector held.
    EXPECT_EQ(uuids, (std::vector<Uuid>{U(1), U(2), U(3), U(5)}));
    const Strings expected = {
        "SELECT UUID FROM SoundDatabase WHERE ID=2",
        "SELECT UUID FROM SoundDatabase WHERE ID=42",
        "SELECT UUID FROM SoundDatabase WHERE rowid BETWEEN 1 AND 3",
        "SELECT UUID FROM SoundDatabase WHERE rowid IN (5)",
    };
    EXPECT_EQ(mTable.TakeLog(), expected);

    // A client's wide range names few rows: room for those only.
    SparseSet<long> wide;
    wide.AddRange(1, 1000000000);
    std::vector<Uuid> few;
    mDatabase.GetUuidsForIds(wide, few);
    EXPECT_EQ(few.size(), 5u);
    // Reserving by the size of the set would ask for almost a billion uuids. The bound is loose,
    // so that ordinary vector growth for five entries passes.
    EXPECT_LT(few.capacity(), 1000u);

    Strings texts{"kept"};
    // An invalid column leaves the output alone, while a valid one replaces it. Equal names are
    // kept, so "Alpha" appears for row 1 and again for row 3.
    mDatabase.SelectColumnForIds(ids, 29, texts);
    EXPECT_EQ(texts, Strings{"kept"});
    mDatabase.SelectColumnForIds(ids, Db::COLUMN_NAME, texts);
    EXPECT_EQ(texts, (Strings{"Alpha", "alpha", "Alpha", "Gamma"}));
}

TEST_F(SoundDatabaseQueriesTest, FindIdByDataTypeAndNameIsExact)
{
    EXPECT_EQ(mDatabase.FindIdByDataTypeAndName(Db::DATA_TYPE_PROGRAM, "Alpha"), 3);
    // 0 means no match. Row 3 is "Alpha", and the only "alpha" has another data type.
    EXPECT_EQ(mDatabase.FindIdByDataTypeAndName(Db::DATA_TYPE_PROGRAM, "alpha"), 0);
    EXPECT_EQ(mDatabase.FindIdByDataTypeAndName(Db::DATA_TYPE_MULTISAMPLE, "alpha"), 2);
    EXPECT_EQ(mTable.TakeLog().front(),
        "SELECT ID FROM SoundDatabase WHERE DataType = 4 AND Name = 'Alpha' LIMIT 1");
}

TEST_F(SoundDatabaseQueriesTest, FindUuidByNameInCollectionsTellsWhetherTheMatchIsUnique)
{
    bool unique = true;
    // Name and collection both ignore case, so rows 1 and 2 match. The first one is returned and
    // the flag tells that there was another.
    EXPECT_EQ(mDatabase.FindUuidByNameInCollections("ALPHA", {"Bank A"}, unique), U(1));
    EXPECT_FALSE(unique) << "Alpha and alpha, both in Bank A without regard to case";
    // "BANK B" holds rows 3 and 5, but only row 3 has the name, so the match is unique.
    EXPECT_EQ(mDatabase.FindUuidByNameInCollections("alpha", {"BANK B", "Other"}, unique), U(3));
    EXPECT_TRUE(unique);
    unique = false;
    EXPECT_EQ(mDatabase.FindUuidByNameInCollections("Delta", {"Bank A"}, unique), Uuid());
    EXPECT_FALSE(unique) << "unchanged without a match";
    // No collections give "IN ()", which SQLite accepts as a list that nothing matches.
    EXPECT_EQ(mDatabase.FindUuidByNameInCollections("Alpha", {}, unique), Uuid());
    const Strings expected = {
        "SELECT UUID FROM SoundDatabase WHERE Name COLLATE NOCASE = 'ALPHA' AND Collection COLLATE NOCASE IN "
        "('Bank A')",
        "SELECT UUID FROM SoundDatabase WHERE Name COLLATE NOCASE = 'alpha' AND Collection COLLATE NOCASE IN "
        "('BANK B','Other')",
        "SELECT UUID FROM SoundDatabase WHERE Name COLLATE NOCASE = 'Delta' AND Collection COLLATE NOCASE IN "
        "('Bank A')",
        "SELECT UUID FROM SoundDatabase WHERE Name COLLATE NOCASE = 'Alpha' AND Collection COLLATE NOCASE IN ()",
    };
    EXPECT_EQ(mTable.TakeLog(), expected);
}

TEST_F(SoundDatabaseQueriesTest, IdsAndUuidsByDataType)
{
    // The three shapes of the filter: no type leaves out WHERE, one type uses "=", several use IN.
    // No row has type 5, so the last two cases find the same ids.
    const struct {
        std::vector<std::int32_t> dataTypes;
        const char* text;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {{}, "SELECT ID FROM SoundDatabase", {1, 2, 3, 4, 5}},
        {{4}, "SELECT ID FROM SoundDatabase WHERE DataType=4", {3, 4}},
        {{4, 5}, "SELECT ID FROM SoundDatabase WHERE DataType IN(4,5)", {3, 4}},
    };
    for (const auto& c : cases) {
        // The 99 must disappear, as the ids are replaced and not appended.
        std::vector<std::int64_t> ids{99};
        mDatabase.GetIdsMatchingDataTypes(c.dataTypes, ids);
        EXPECT_EQ(ids, c.ids) << c.text;
        EXPECT_EQ(mTable.TakeLog(), Strings{c.text});
    }

    // Unlike the id query above, this one adds to the set, so U(9) stays.
    std::set<Uuid> uuids{U(9)};
    mDatabase.GetUuidsOfDataType(Db::DATA_TYPE_MULTISAMPLE, uuids);
    EXPECT_EQ(uuids, (std::set<Uuid>{U(1), U(2), U(5), U(9)}));
    EXPECT_EQ(mTable.TakeLog(), Strings{"SELECT DISTINCT UUID FROM SoundDatabase WHERE DataType=2"});

    Strings texts{"kept"};
    mDatabase.SelectDistinctWhere(Db::COLUMN_DATA_TYPE, 2, 30, texts);
    EXPECT_EQ(texts, Strings{"kept"});
    EXPECT_TRUE(mTable.TakeLog().empty());
}

TEST_F(SoundDatabaseQueriesTest, GetNamesLikeWithAndWithoutAdditionalType)
{
    Strings names{"old"};
    mDatabase.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, "", "al%", '$', names);
    // The statement has no ORDER BY, so the order of the names is not fixed until they are sorted
    // here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"Alpha", "alpha"})) << "LIKE ignores ASCII case";
    // Stored lists end each item with ";", so the type is looked for as "Wave;" anywhere in the
    // column. Only row 1 has it.
    mDatabase.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, "Wave", "%", '$', names);
    EXPECT_EQ(names, Strings{"Alpha"});
    mDatabase.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, "", "Gamma$_%", '$', names);
    EXPECT_TRUE(names.empty()) << "an escaped _ is a plain character";
    const Strings expected = {
        "SELECT DISTINCT Name FROM SoundDatabase WHERE DataType=2 AND Name LIKE 'al%' ESCAPE '$'",
        "SELECT DISTINCT Name FROM SoundDatabase WHERE DataType=2 AND AdditionalType LIKE '%Wave;%' AND Name "
        "LIKE '%' ESCAPE '$'",
        "SELECT DISTINCT Name FROM SoundDatabase WHERE DataType=2 AND Name LIKE 'Gamma$_%' ESCAPE '$'",
    };
    EXPECT_EQ(mTable.TakeLog(), expected);

    names = {"old"};
    // Neither a zero byte nor 0xC3, which is no complete UTF-8 character, can be an escape
    // character. The calls empty the names, report to stderr and run no SQL.
    testing::internal::CaptureStderr();
    mDatabase.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, "", "%", '\0', names);
    mDatabase.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, "", "%", '\xC3', names);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_TRUE(mTable.TakeLog().empty());
}

TEST_F(SoundDatabaseQueriesTest, CollectionNamesAndMultiSampleLists)
{
    Strings names;
    mDatabase.GetCollectionNames({}, names);
    // Collections are distinct by exact bytes, so "Bank A" and "bank a" both stay, with capitals
    // sorted before small letters.
    EXPECT_EQ(names, (Strings{"", "Bank A", "Bank B", "bank a"}));
    mDatabase.GetCollectionNames({Db::DATA_TYPE_PROGRAM}, names);
    EXPECT_EQ(names, (Strings{"", "Bank B"}));
    EXPECT_EQ(mTable.TakeLog(),
        (Strings{"SELECT DISTINCT Collection FROM SoundDatabase ORDER BY Collection ASC",
            "SELECT DISTINCT Collection FROM SoundDatabase WHERE DataType IN(4) ORDER BY Collection ASC"}));

    // The list is appended to, so the entry already in it stays in front.
    std::vector<std::pair<Uuid, std::string>> list{{U(9), "kept"}};
    mDatabase.GetCollectionMultiSampleList({}, list);
    const std::vector<std::pair<Uuid, std::string>> all = {
        {U(9), "kept"}, {U(1), "Alpha"}, {U(2), "alpha"}, {U(5), "Gamma"}};
    EXPECT_EQ(list, all);
    list.clear();
    // The names are passed as B, A but stand sorted in the statement. The comparison is exact
    // here, so row 2 in "bank a" is left out, and row 3 in "Bank B" fails the data type.
    mDatabase.GetCollectionMultiSampleList({"Bank B", "Bank A"}, list);
    EXPECT_EQ(list, (std::vector<std::pair<Uuid, std::string>>{{U(1), "Alpha"}, {U(5), "Gamma"}}));
    list.clear();
    mDatabase.GetCollectionMultiSampleList({"Nowhere"}, list);
    EXPECT_TRUE(list.empty());
    const Strings expected = {
        "SELECT UUID, Name FROM SoundDatabase WHERE DataType=2",
        "SELECT UUID, Name FROM SoundDatabase WHERE DataType=2 AND Collection IN ('Bank A','Bank B')",
        "SELECT UUID, Name FROM SoundDatabase WHERE DataType=2 AND Collection IN ('Nowhere')",
    };
    EXPECT_EQ(mTable.TakeLog(), expected);
}

TEST_F(SoundDatabaseQueriesTest, UpdateColumnsWritesTheChosenColumnsOverTheSet)
{
    SoundDatabase::Record values;
    values.mutable_info()->set_name("New");
    values.mutable_info()->set_rating(5);
    values.mutable_info()->set_author("not chosen");
    SparseSet<long> ids;
    ids.Add(1);
    ids.Add(3);
    // The SET list follows the order of the table's columns, not that of the request, and the
    // invalid numbers 29 and -1 are skipped. The author is filled in but not chosen, so it must
    // not be written.
    mDatabase.UpdateColumns(ids, {Db::COLUMN_RATING, Db::COLUMN_NAME, 29, -1}, values);
    EXPECT_EQ(mTable.TakeLog(), Strings{"UPDATE SoundDatabase SET Name='New',Rating=5 WHERE rowid IN (1,3)"});
    SoundDatabase::Record read;
    ASSERT_TRUE(mDatabase.SelectRecordsWhere(Db::COLUMN_ID, 3, read));
    EXPECT_EQ(read.info().name(), "New");
    EXPECT_EQ(read.info().rating(), 5u);
    EXPECT_EQ(read.info().author(), "");
    ASSERT_TRUE(mDatabase.SelectRecordsWhere(Db::COLUMN_ID, 2, read));
    EXPECT_EQ(read.info().name(), "alpha");
}

TEST(SoundDatabaseLikeCondition, BindsThePatternWithItsWildcards)
{
    const SqlStatement condition = SoundDatabase::MakeLikeCondition("Tag", "it's_50%;");
    // The statement text holds a placeholder only. The display text shows the value with "%" added
    // on both sides and the quote doubled, while the caller's own "%" and "_" stay wildcards.
    EXPECT_EQ(condition.GetText(), "Tag LIKE ?");
    EXPECT_EQ(condition.GetDisplayText(), "Tag LIKE '%it''s_50%;%'");
}

// Texts that a client may send. Each is stored and searched as the bytes it
// is; only LIKE patterns give "%" and "_" a meaning.
const std::string kHostileTexts[] = {
    "O'Brien",
    "''",
    "x'); DROP TABLE SoundDatabase; --",
    "'; DELETE FROM SoundDatabase WHERE '1'='1",
    std::string("a\0b", 3),
    "\xff\xfe\x80 not UTF-8",
    "100%",
    "a_b",
    "$_%",
    "\"quoted\" back\\slash",
};

// Escapes a text for a LIKE pattern with the escape character "$".
std::string Escaped(const std::string& text)
{
    std::string pattern;
    for (const char c : text) {
        // The escape character needs escaping as well, or it would swallow the character behind
        // it: "$_%" becomes "$$$_$%".
        if (c == '$' || c == '%' || c == '_')
            pattern += '$';
        pattern += c;
    }
    return pattern;
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Unsigned, because a negative char would shift to a negative index. The byte 0xFF gives 15
    // and 15, so "FF", in the same capitals as SQLite's hex().
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

TEST(SoundDatabaseHostileTexts, AreStoredAndSearchedAsTheyAre)
{
    OpenSoundDatabase table;
    SoundDatabase& database = table.Database();
    // A bystander table: it must still exist at the end, after all the texts have gone through the
    // queries.
    table.Session().Execute("CREATE TABLE Sentinel(x INTEGER)");
    const std::size_t count = std::size(kHostileTexts);
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = kHostileTexts[i];
        SoundDatabase::Record record;
        record.set_data_type(Db::DATA_TYPE_MULTISAMPLE);
        record.mutable_info()->set_name(text);
        record.mutable_info()->set_collection_name(text);
        record.mutable_info()->add_additional_type(text);
        record.mutable_info()->add_tag(text);
        record.mutable_info()->set_uuid(OpenSoundDatabase::MakeUuid(std::uint8_t(i + 1)).ToBuffer());
        ids.push_back(database.WriteRecordGetRowId(record));
    }

    // Every statement text that SQLite runs on this thread.
    std::vector<std::string> executed;
    sqlite3* handle = Poco::Data::SQLite::Utility::dbHandle(table.Session().GetConnection());
    // The callback has no captures, as SQLite takes a plain function pointer, so the vector
    // travels as the context pointer. It gets the statement text with its placeholders unexpanded.
    // Tracing starts after the inserts, so those are not recorded.
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void*, void* text) {
            static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(text));
            return 0;
        },
        &executed);

    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = kHostileTexts[i];
        const Uuid uuid = OpenSoundDatabase::MakeUuid(std::uint8_t(i + 1));
        SCOPED_TRACE("text " + std::to_string(i) + " " + Hex(text));

        // This query is traced too, so it must hold no quote: char(47) supplies the "/" between
        // the parts. hex() also shows bytes behind a zero byte. For "a_b" the result is
        // "615F62/615F62/615F623B", the tag ending in its ";".
        EXPECT_EQ(table.Query<std::string>("SELECT hex(Name) || char(47) || hex(Collection) || char(47) || hex(Tag) FROM "
                                           "SoundDatabase WHERE ID=" + std::to_string(ids[i])),
            Hex(text) + "/" + Hex(text) + "/" + Hex(text + ";"));

        SoundDatabase::Record record;
        ASSERT_TRUE(database.SelectRecordsWhereText(Db::COLUMN_NAME, text, record));
        EXPECT_EQ(record.id(), ids[i]);
        EXPECT_EQ(record.info().name(), text);
        EXPECT_EQ(database.FindIdByDataTypeAndName(Db::DATA_TYPE_MULTISAMPLE, text), ids[i]);

        bool unique = false;
        EXPECT_EQ(database.FindUuidByNameInCollections(text, {text}, unique), uuid);
        EXPECT_TRUE(unique);

        std::vector<std::pair<Uuid, std::string>> list;
        database.GetCollectionMultiSampleList({text}, list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front().first, uuid);

        std::vector<std::string> names;
        // Escaping makes the name pattern literal: without it, "100%" would match every name that
        // starts with 100.
        database.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, text, Escaped(text), '$', names);
        EXPECT_EQ(names.size(), 1u);

        // The tag as a view's search condition: "%" and "_" keep their
        // wildcard meaning, so this text's own row is among the matches.
        std::vector<Poco::Int64> matches;
        table.Session().Execute(SqlStatement("SELECT ID FROM SoundDatabase WHERE ")
                                    .AppendStatement(SoundDatabase::MakeLikeCondition("Tag", text + ";")),
            Poco::Data::Keywords::into(matches));
        EXPECT_NE(std::find(matches.begin(), matches.end(), ids[i]), matches.end());
    }
    // The escape character itself may be any ASCII character, a quote too.
    std::vector<std::string> names;
    // With the quote as escape character, the two quotes in the pattern mean one plain quote. This
    // runs while the trace is still on, so the checks below cover it as well.
    database.GetNamesLike(Db::DATA_TYPE_MULTISAMPLE, "", "O''Brien", '\'', names);
    EXPECT_EQ(names, std::vector<std::string>{"O'Brien"});

    // Ends the tracing before the vector is examined. The queries after the loop may contain
    // quotes again, as they are no longer recorded.
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    // With an empty trace the loop below would pass without checking anything.
    ASSERT_FALSE(executed.empty());
    for (const std::string& text : executed) {
        // The stored texts contain each of these pieces, so finding one in a statement would mean
        // that a value was written into its text.
        EXPECT_EQ(text.find('\''), std::string::npos) << text;
        EXPECT_EQ(text.find("DROP"), std::string::npos) << text;
        EXPECT_EQ(text.find("DELETE"), std::string::npos) << text;
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }

    EXPECT_EQ(table.Query<int>("SELECT count(*) FROM SoundDatabase"), int(count));
    EXPECT_EQ(table.Query<int>("SELECT count(*) FROM sqlite_master WHERE name='Sentinel'"), 1);
    std::vector<std::string> indexes;
    database.GetIndexNames(indexes);
    // The indexes must have survived the texts along with the rows and the bystander table.
    EXPECT_EQ(indexes.size(), 7u);
    EXPECT_EQ(table.Query<std::string>("PRAGMA integrity_check"), "ok");
}

} // namespace
} // namespace Quorvane
