/*
 * Checks the handlers that carry single columns between a SoundDatabase record and its row, a
 * dynamic value or another record. Two case tables drive the round trips: one fills a record,
 * writes it, and looks at both the stored SQL literals and the record read back; the other inserts
 * a row in plain SQL and only reads it. Further tests call the handlers directly for dynamic
 * values and copies, and the last ones cover row ids and reading into a record already in use.
 * Whole records are compared through their debug text, so a change in a field that a case does not
 * mention fails too.
 */
#include "Database/SoundDatabaseColumnTypeHandlers.h"

#include "Database/UuidText.h"
#include "SoundDatabaseTestTable.h"

#include "Poco/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Quorvane {
namespace {

using Record = SoundDatabase::Record;
using Column = ZarnProtocolMessage::SoundDatabase::Column;
namespace Db = ZarnProtocolMessage::SoundDatabase;

// Gives consecutive byte values: Bytes(0x20) is 0x20 to 0x2F. The default length is that of a
// valid UUID, and cases pass another count to get an invalid one.
std::string Bytes(std::uint8_t first, std::size_t count = 16)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(first + i);
    return bytes;
}

// Sixteen bytes become 24 characters, padding included.
std::string Base64(const std::string& bytes)
{
    std::string text;
    EncodeBase64Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), text, bytes.size());
    return text;
}

// Builds the literal a stored text is compared with. Quotes inside the text are not doubled, so it
// suits Base64 text but not free text.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// ----- A record written through the handlers and read back. -----

struct WriteCase {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Fills a record whose id is 0.
    std::function<void(Record&)> fill;
    // Column names and their stored SQL literals.
    std::vector<std::pair<std::string, std::string>> stored;
    // Turns the written record into the one read back; the harness adds the
    // row id 1, an info (every info column is read) and, for a uuid that is
    // not 16 bytes long, the null uuid (its column is empty).
    std::function<void(Record&)> readBack;
};

// A null readBack means that the record returns as it was written, apart from what the harness
// adds. The first entry shows the list format: a separator follows the last element too, so Bright
// and Dark are stored as 'Bright;Dark;', and an empty list is the empty text.
const WriteCase kWriteCases[] = {
    {"TagListGetsASeparatorAfterEachElement",
        [](Record& r) { r.mutable_info()->add_tag("Bright"), r.mutable_info()->add_tag("Dark"); },
        {{"Tag", "'Bright;Dark;'"}}, nullptr},
    {"EmptyListIsTheEmptyText", [](Record& r) { r.mutable_info()->set_name("x"); },
        {{"Tag", "''"}, {"Genre", "''"}, {"AdditionalType", "''"}}, nullptr},
    {"ListElementHoldingTheSeparatorComesBackSplit",
        [](Record& r) { r.mutable_info()->add_genre("Pop;Rock"); }, {{"Genre", "'Pop;Rock;'"}},
        [](Record& r) {
            // The separator is not escaped inside an element, so the single element 'Pop;Rock' is
            // stored as 'Pop;Rock;' and comes back as two.
            r.mutable_info()->clear_genre();
            r.mutable_info()->add_genre("Pop");
            r.mutable_info()->add_genre("Rock");
        }},
    {"EveryListColumn",
        [](Record& r) {
            // Gives the sub category two elements and the other lists one, so a value that lands
            // in the wrong column changes a stored text.
            auto& i = *r.mutable_info();
            i.add_instrument_main_category("Keys");
            i.add_instrument_sub_category("Piano");
            i.add_instrument_sub_category("E.Piano");
            i.add_song_title("Song");
            i.add_song_artist("Artist");
            i.add_additional_type("Pad");
        },
        {{"InstrumentMainCategory", "'Keys;'"}, {"InstrumentSubCategory", "'Piano;E.Piano;'"},
            {"SongTitle", "'Song;'"}, {"SongArtist", "'Artist;'"}, {"AdditionalType", "'Pad;'"}},
        nullptr},
    {"UuidIsItsBase64Text", [](Record& r) { r.mutable_info()->set_uuid(Bytes(0x10)); },
        {{"UUID", Quoted(Base64(Bytes(0x10)))}}, nullptr},
    {"UuidNotSixteenBytesIsStoredEmptyAndReadsAsNull", [](Record& r) { r.mutable_info()->set_uuid(Bytes(1, 15)); },
        {{"UUID", "''"}}, nullptr},
    {"TwoReferenceUuidsTakeFiftyCharacters",
        [](Record& r) {
            // Each UUID takes 24 characters and one separator, so two take 2 * 25 = 50.
            r.mutable_info()->add_reference_uuid(Bytes(0x20));
            r.mutable_info()->add_reference_uuid(Bytes(0x40));
        },
        {{"ReferenceUUID", Quoted(Base64(Bytes(0x20)) + ";" + Base64(Bytes(0x40)) + ";")},
            {"length(ReferenceUUID)", "50"}},
        nullptr},
    {"ReferenceUuidNotSixteenBytesIsSkipped",
        [](Record& r) {
            // The 15-byte value leaves no trace, not even an empty piece: the stored text is just
            // the second UUID and its separator.
            r.mutable_info()->add_reference_uuid(Bytes(0x20, 15));
            r.mutable_info()->add_reference_uuid(Bytes(0x40));
        },
        {{"ReferenceUUID", Quoted(Base64(Bytes(0x40)) + ";")}},
        [](Record& r) {
            r.mutable_info()->clear_reference_uuid();
            r.mutable_info()->add_reference_uuid(Bytes(0x40));
        }},
    {"RecordWithoutInfoStoresEmptyTextsAndZeros", [](Record& r) { r.set_data_type(Db::DATA_TYPE_SCALE); },
        {{"DataType", "8"}, {"UUID", "''"}, {"Name", "''"}, {"ReferenceUUID", "''"}, {"Tag", "''"}, {"Rating", "0"},
            {"CreatedDateTime", "0"}, {"IsInProgramBank", "0"}, {"BankAndProgram", "0"}, {"WriteProtected", "0"}},
        nullptr},
    {"PlainTextsUnchanged",
        [](Record& r) {
            auto& i = *r.mutable_info();
            // The text must arrive as data and not as SQL. The doubled apostrophe in the expected
            // value is only how SQL spells one inside a literal.
            i.set_name("It's \"quoted\"; DROP TABLE SoundDatabase; --");
            i.set_original_file_path("/a/b.program");
            i.set_author("Ann");
            i.set_collection_name("Factory");
            i.set_note("n");
            i.set_product("P");
        },
        {{"Name", "'It''s \"quoted\"; DROP TABLE SoundDatabase; --'"}, {"FilePath", "'/a/b.program'"},
            {"Author", "'Ann'"}, {"Collection", "'Factory'"}, {"Note", "'n'"}, {"Product", "'P'"}},
        nullptr},
    {"TextWithNulKeepsItsBytes", [](Record& r) { r.mutable_info()->set_name(std::string("a\0b", 3)); },
        {{"length(CAST(Name AS BLOB))", "3"}}, nullptr},
    {"ThirtyTwoBitFieldsKeepTheirUnsignedNumber",
        [](Record& r) {
            auto& i = *r.mutable_info();
            // The largest 32-bit value must be stored as 4294967295 and not as -1, and 0x80000000
            // as 2147483648, so the sign bit must not survive the widening to the column's
            // integer.
            i.set_rating(4294967295u);
            i.set_color_ahsv(0x80000000u);
            i.set_total_play_second(7);
            i.set_index_in_collection(8);
            i.set_pcm_memory_size(9);
            i.set_system_memory_size(10);
            i.set_bank_and_program(4294967295u);
        },
        {{"Rating", "4294967295"}, {"Color", "2147483648"}, {"TotalPlayTime", "7"}, {"IndexInCollection", "8"},
            {"PCMMemorySize", "9"}, {"SystemMemorySize", "10"}, {"BankAndProgram", "4294967295"}},
        nullptr},
    {"DatesAndFlags",
        [](Record& r) {
            auto& i = *r.mutable_info();
            // 2 to the power of 40 does not fit in 32 bits, so a narrowed date would show at once.
            i.set_created_unix_time(1ull << 40);
            i.set_last_modified_unix_time(1700000000);
            i.set_last_accessed_unix_time(1700000001);
            i.set_is_in_program_bank(true);
            i.set_write_protected(true);
            r.set_data_type(Db::DATA_TYPE_WAVE_TABLE);
        },
        {{"CreatedDateTime", "1099511627776"}, {"LastModifiedDateTime", "1700000000"},
            {"LastAccessedDateTime", "1700000001"}, {"IsInProgramBank", "1"}, {"WriteProtected", "1"},
            {"DataType", "19"}},
        nullptr},
    {"ReferenceIdIsNoColumn", [](Record& r) { r.add_reference_id(7), r.add_reference_id(9); }, {{"ID", "1"}},
        [](Record& r) { r.clear_reference_id(); }},
};

// GoogleTest finds this through the type's namespace and prints the name for a case instead of its
// raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class HandlerWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(HandlerWriteTest, StoresTheColumnTextsAndReadsBack)
{
    const WriteCase& c = GetParam();
    SoundDatabaseTestTable table;
    Record written;
    c.fill(written);
    // The record has no id yet, so the fresh table gives it row id 1, which the queries below rely
    // on.
    table.Write(written);

    // The first part is put in a query as it stands, so a case may name an expression such as
    // length(ReferenceUUID) as well as a column.
    for (const auto& [column, literal] : c.stored)
        EXPECT_EQ(table.StoredLiteral(1, column), literal) << column;

    Record expected = written;
    expected.set_id(1);
    // mutable_info also creates the info when the case left it out, which matches reading: a row
    // read back has an info even if the written record had none.
    if (expected.mutable_info()->uuid().size() != 16)
        expected.mutable_info()->set_uuid(std::string(16, '\0'));
    // Comes after the general adjustments, so a case has the last word on what is expected.
    if (c.readBack)
        c.readBack(expected);
    const std::vector<Record> rows = table.ReadAll();
    // Stops the test here when the count is wrong, since the next line indexes the first row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ShortDebugString(), expected.ShortDebugString());
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerWriteTest, testing::ValuesIn(kWriteCases),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// ----- Rows written in SQL, as another program would, read back. -----

struct StoredRowCase {
    const char* name;
    // Column list and values of an INSERT of row 1.
    std::string columnsAndValues;
    // The record read back, from one with id 1, an empty info and the null
    // uuid (an empty or NULL UUID column).
    std::function<void(Record&)> expected;
};

// A null expected function means that nothing differs from the starting record. The data type is
// checked before it is narrowed: 4294967300 is 2^32 + 4, and its low 32 bits would be the valid
// type 4, yet it reads as unknown. Rating and colour do keep their low bits, so 4294967297 reads
// as 1 and -1 as 4294967295. A text list drops what follows its last separator, and an unreadable
// UUID gives an empty field, unlike the null UUID of an empty column.
const StoredRowCase kStoredRowCases[] = {
    {"NegativeColourIsItsLowThirtyTwoBits", "(ID, Color) VALUES (1, -1)",
        [](Record& r) { r.mutable_info()->set_color_ahsv(4294967295u); }},
    {"NameWithQuotes", "(ID, Name) VALUES (1, 'It''s \"big\"')",
        [](Record& r) { r.mutable_info()->set_name("It's \"big\""); }},
    {"DataTypeAboveTheLastIsUnknown", "(ID, DataType) VALUES (1, 25)", nullptr},
    {"DataTypeTwentyIsUnknown", "(ID, DataType) VALUES (1, 20)", nullptr},
    {"NegativeDataTypeIsUnknown", "(ID, DataType) VALUES (1, -1)", nullptr},
    {"DataTypeBeyondThirtyTwoBitsIsUnknown", "(ID, DataType) VALUES (1, 4294967300)", nullptr},
    {"LastDataTypeIsKept", "(ID, DataType) VALUES (1, 19)", [](Record& r) { r.set_data_type(Db::DATA_TYPE_WAVE_TABLE); }},
    {"ListWithoutItsLastSeparatorDropsTheTail", "(ID, Tag) VALUES (1, 'Bright;Dark')",
        [](Record& r) { r.mutable_info()->add_tag("Bright"); }},
    {"ListWithoutSeparatorIsEmpty", "(ID, Genre) VALUES (1, 'Rock')", nullptr},
    {"ListWithAnEmptyElement", "(ID, Tag) VALUES (1, ';A;')",
        [](Record& r) { r.mutable_info()->add_tag(""), r.mutable_info()->add_tag("A"); }},
    {"ReferenceUuidsSkipEmptyAndUnreadablePieces",
        "(ID, ReferenceUUID) VALUES (1, '" + Base64(Bytes(0x20)) + ";;not-a-uuid;" + Base64(Bytes(0x40)) + "')",
        [](Record& r) {
            // The text holds a UUID, an empty piece, a piece that is no UUID, and a last UUID
            // without a separator after it. That last one is still read, whereas a plain text list
            // would drop it.
            r.mutable_info()->add_reference_uuid(Bytes(0x20));
            r.mutable_info()->add_reference_uuid(Bytes(0x40));
        }},
    {"UnreadableUuidIsEmpty", "(ID, UUID) VALUES (1, 'AAAAAAAAAAAAAAAAAAAA!AA==')",
        [](Record& r) { r.mutable_info()->clear_uuid(); }},
    {"WriteProtectedFiveIsTrue", "(ID, WriteProtected) VALUES (1, 5)",
        [](Record& r) { r.mutable_info()->set_write_protected(true); }},
    {"RatingKeepsTheLowThirtyTwoBits", "(ID, Rating) VALUES (1, 4294967297)",
        [](Record& r) { r.mutable_info()->set_rating(1); }},
    {"NullsReadAsDefaults",
        "(ID, UUID, Name, Tag, Rating, IsInProgramBank, CreatedDateTime) VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL)",
        nullptr},
};

void PrintTo(const StoredRowCase& c, std::ostream* os)
{
    *os << c.name;
}

class HandlerStoredRowTest : public testing::TestWithParam<StoredRowCase> {};

TEST_P(HandlerStoredRowTest, ReadsBackAsTheHandlersSay)
{
    const StoredRowCase& c = GetParam();
    SoundDatabaseTestTable table;
    // Goes round the handlers' writing side, so a row can hold values they would not store, such
    // as a negative colour or a list without its last separator.
    table.Session().Execute("INSERT INTO SoundDatabase " + c.columnsAndValues);

    Record expected;
    expected.set_id(1);
    // The base that a case changes: an empty or NULL UUID column reads as sixteen zero bytes, not
    // as an empty field.
    expected.mutable_info()->set_uuid(std::string(16, '\0'));
    if (c.expected)
        c.expected(expected);
    const std::vector<Record> rows = table.ReadAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ShortDebugString(), expected.ShortDebugString());
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlerStoredRowTest, testing::ValuesIn(kStoredRowCases),
    [](const testing::TestParamInfo<StoredRowCase>& info) { return std::string(info.param.name); });

// ----- Dynamic values. -----

TEST(SoundDatabaseColumnTypeHandlers, ValuesAsVarHoldTheColumnType)
{
    Record record;
    record.set_id(12);
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_rating(3);
    // Reads as 1 * 256 + 2 = 258 in the decimal text below.
    record.mutable_info()->set_bank_and_program(0x0102);
    record.mutable_info()->set_is_in_program_bank(true);
    record.mutable_info()->set_created_unix_time(99);
    record.mutable_info()->add_tag("A");

    const struct {
        Column column;
        // A reference, because std::type_info cannot be copied; typeid results live until the
        // program ends.
        const std::type_info& type;
        std::string text;
    } cases[] = {
        {Db::COLUMN_ID, typeid(Poco::UInt64), "12"},
        {Db::COLUMN_DATA_TYPE, typeid(Poco::Int32), "4"},
        {Db::COLUMN_RATING, typeid(Poco::Int64), "3"},
        {Db::COLUMN_BANK_AND_PROGRAM, typeid(Poco::UInt32), "258"},
        {Db::COLUMN_IS_IN_PROGRAM_BANK, typeid(bool), "true"},
        {Db::COLUMN_CREATED_DATE_TIME, typeid(Poco::UInt64), "99"},
        {Db::COLUMN_WRITE_PROTECTED, typeid(Poco::Int64), "0"},
        {Db::COLUMN_TAG, typeid(std::string), "A;"},
        {Db::COLUMN_UUID, typeid(std::string), ""},
    };
    for (const auto& c : cases) {
        // The type held follows the column and not the record's field: the 32-bit rating comes out
        // as a 64-bit integer, and the write protection flag as the number 0 where the program
        // bank flag is a bool.
        const Poco::Dynamic::Var value = SoundDatabase::GetColumnTypeHandler(c.column)->GetValueAsVar(record);
        EXPECT_TRUE(value.type() == c.type) << c.column;
        EXPECT_EQ(value.toString(), c.text) << c.column;
    }
}

TEST(SoundDatabaseColumnTypeHandlers, SetValueFromVarConvertsToTheColumnType)
{
    // Values may come in another type than the column's and are converted first: the text '12'
    // becomes the number 12. What follows is the same as for a stored value, so 2^32 as a rating
    // leaves 0, data type 25 becomes unknown, and -3 counts as true for write protection.
    const struct {
        const char* name;
        Column column;
        Poco::Dynamic::Var value;
        std::function<void(Record&)> expected;
    } cases[] = {
        {"RatingTakesTheLowBits", Db::COLUMN_RATING, Poco::Dynamic::Var(Poco::UInt64(4294967296)),
            [](Record& r) { r.mutable_info()->set_rating(0); }},
        {"RatingFromText", Db::COLUMN_RATING, Poco::Dynamic::Var(std::string("12")),
            [](Record& r) { r.mutable_info()->set_rating(12); }},
        {"DataTypeOutOfRange", Db::COLUMN_DATA_TYPE, Poco::Dynamic::Var(25),
            [](Record& r) { r.set_data_type(Db::DATA_TYPE_UNKNOWN); }},
        {"DataTypeFromInt64", Db::COLUMN_DATA_TYPE, Poco::Dynamic::Var(Poco::Int64(5)),
            [](Record& r) { r.set_data_type(Db::DATA_TYPE_PERFORMANCE); }},
        {"TagText", Db::COLUMN_TAG, Poco::Dynamic::Var(std::string("A;B;")),
            [](Record& r) {
                // The list is replaced and not extended, so the tag 'Old' from the starting record
                // must be gone.
                r.mutable_info()->clear_tag();
                r.mutable_info()->add_tag("A");
                r.mutable_info()->add_tag("B");
            }},
        {"WriteProtected", Db::COLUMN_WRITE_PROTECTED, Poco::Dynamic::Var(Poco::Int64(-3)),
            [](Record& r) { r.mutable_info()->set_write_protected(true); }},
        {"Id", Db::COLUMN_ID, Poco::Dynamic::Var(Poco::Int64(1) << 40), [](Record& r) { r.set_id(1ll << 40); }},
    };
    for (const auto& c : cases) {
        Record record;
        // The record starts with a type and a tag, so a handler that touches more than its own
        // column, or appends to a list, is noticed.
        record.set_data_type(Db::DATA_TYPE_SCALE);
        record.mutable_info()->add_tag("Old");
        // Copied before the value is set, so the two records differ only by what the case states.
        Record expected = record;
        c.expected(expected);
        SoundDatabase::GetColumnTypeHandler(c.column)->SetValueFromVar(record, c.value);
        EXPECT_EQ(record.ShortDebugString(), expected.ShortDebugString()) << c.name;
    }
}

TEST(SoundDatabaseColumnTypeHandlers, SetValueFromVarFailuresLeaveTheRecord)
{
    Record record;
    // Two of the three columns tried below already hold a value, so a handler that cleared its
    // field before converting would be caught.
    record.mutable_info()->set_name("kept");
    record.mutable_info()->set_bank_and_program(5);
    const Record before = record;

    // Written out as try and catch because the message is checked too; the added failure covers
    // the case where nothing is thrown.
    try {
        SoundDatabase::GetColumnTypeHandler(Db::COLUMN_NAME)->SetValueFromVar(record, Poco::Dynamic::Var());
        ADD_FAILURE() << "no exception";
    } catch (const Poco::InvalidAccessException& e) {
        EXPECT_EQ(e.message(), "Can not convert empty value.");
    }
    // This column converts to an unsigned 32-bit number, so -1 is out of range and throws, while a
    // rating goes through a 64-bit integer and would keep its low bits.
    EXPECT_THROW(SoundDatabase::GetColumnTypeHandler(Db::COLUMN_BANK_AND_PROGRAM)
                     ->SetValueFromVar(record, Poco::Dynamic::Var(Poco::Int64(-1))),
        Poco::RangeException);
    EXPECT_THROW(SoundDatabase::GetColumnTypeHandler(Db::COLUMN_RATING)
                     ->SetValueFromVar(record, Poco::Dynamic::Var(std::string("many"))),
        Poco::SyntaxException);
    EXPECT_EQ(record.ShortDebugString(), before.ShortDebugString());
}

// ----- Copying. -----

TEST(SoundDatabaseColumnTypeHandlers, CopyValueCopiesTheFieldAsItIs)
{
    // Holds values that a trip through the table would change: the tag 'B;C' would be split, the
    // 15-byte UUID stored empty and the 3-byte reference skipped. A copy goes from field to field
    // and must keep them as they are.
    Record source;
    source.mutable_info()->add_tag("A");
    source.mutable_info()->add_tag("B;C");
    source.mutable_info()->set_uuid(Bytes(1, 15));
    source.mutable_info()->add_reference_uuid(Bytes(1, 3));
    source.mutable_info()->set_rating(4);
    source.set_data_type(Db::DATA_TYPE_EFFECT);

    Record destination;
    // This tag must be replaced by the source's two, while the name has to stay because its column
    // is not among those copied.
    destination.mutable_info()->add_tag("C");
    destination.mutable_info()->set_name("own");
    for (const Column column :
        {Db::COLUMN_TAG, Db::COLUMN_UUID, Db::COLUMN_REFERENCE_UUID, Db::COLUMN_RATING, Db::COLUMN_DATA_TYPE})
        SoundDatabase::GetColumnTypeHandler(column)->CopyValue(source, destination);

    // The copied columns cover each field set in the source, so the source with the destination's
    // own name is the full result.
    Record expected = source;
    expected.mutable_info()->set_name("own");
    EXPECT_EQ(destination.ShortDebugString(), expected.ShortDebugString());

    // The destination has no info here, so copying a column that lives in it must create one.
    Record withoutInfo;
    SoundDatabase::GetColumnTypeHandler(Db::COLUMN_NAME)->CopyValue(destination, withoutInfo);
    EXPECT_EQ(withoutInfo.info().name(), "own");

    // Copying a record onto itself must keep both tags; clearing the list before reading from it
    // would lose them.
    SoundDatabase::GetColumnTypeHandler(Db::COLUMN_TAG)->CopyValue(destination, destination);
    EXPECT_EQ(destination.info().tag_size(), 2);
}

// ----- Record ids. -----

TEST(SoundDatabaseColumnTypeHandlers, NewRecordGetsAFreshIdAndAKnownIdReplacesItsRow)
{
    SoundDatabaseTestTable table;
    Record record;
    record.mutable_info()->set_name("first");
    table.Write(record);
    // Empties the table but not SQLite's AUTOINCREMENT counter, which remembers that id 1 was
    // used.
    table.Session().Execute("DELETE FROM SoundDatabase");
    // The record in hand still has no id after the first write, so this adds a new row instead of
    // bringing back row 1.
    table.Write(record);
    std::vector<Record> rows = table.ReadAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id(), 2) << "a deleted row's id is not given out again";

    rows[0].mutable_info()->set_name("replaced");
    // Far above the ids in use, so this copy becomes a new row under exactly that id and moves the
    // counter up with it.
    rows[0].set_id(Poco::Int64(1) << 40);
    Record second = rows[0];
    // Matches the row already in the table, so writing it replaces that row and does not add one.
    second.set_id(2);
    // In one statement: the new record after one with an id keeps no id.
    table.Write({rows[0], second, record});
    rows = table.ReadAll();
    // One row was there and was replaced, and two were added. They come back in id order: 2, then
    // 2^40, then 2^40 + 1 for the record without an id, one above the highest used so far.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id(), 2);
    EXPECT_EQ(rows[0].info().name(), "replaced");
    EXPECT_EQ(rows[1].id(), Poco::Int64(1) << 40);
    EXPECT_EQ(rows[2].id(), (Poco::Int64(1) << 40) + 1);
    EXPECT_EQ(rows[2].info().name(), "first");
}

TEST(SoundDatabaseColumnTypeHandlers, ReadingIntoARecordKeepsItsReferenceIds)
{
    SoundDatabaseTestTable table;
    Record record;
    record.mutable_info()->set_name("n");
    // Reference ids have no column, so 7 and 9 do not reach the table and cannot come back from
    // it.
    record.add_reference_id(7);
    record.add_reference_id(9);
    table.Write(record);

    Record target;
    target.add_reference_id(3);
    // The stored tag column is empty, and reading it must clear this old element instead of
    // leaving it.
    target.mutable_info()->add_tag("dropped");
    table.ReadInto(1, target);
    EXPECT_EQ(target.id(), 1);
    EXPECT_EQ(target.info().name(), "n");
    EXPECT_EQ(target.info().tag_size(), 0);
    ASSERT_EQ(target.reference_id_size(), 1);
    // The target's own reference id survives because no column writes to that field.
    EXPECT_EQ(target.reference_id(0), 3);
}

} // namespace
} // namespace Quorvane
