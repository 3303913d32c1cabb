/*
 * Compares the program's view of the database file with that of a separate SQLite tool, in both
 * directions. The program writes rows, Checkpoint moves them into the main file, and the tool's
 * printed lines are matched against texts written out by hand; then the tool inserts rows and the
 * program reads them back. This pins down the stored format: schema text, index names, base-64
 * UUIDs, lists closed by semicolons and unsigned 32-bit numbers.
 */
#include "Database/SoundDatabase.h"

#include "OpenSoundDatabase.h"

#include "Poco/Data/Session.h"

#include "TestSupport/ToolRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

using TestSupport::RunSqliteTool;
using TestSupport::ToolRun;

// Runs the tool and expects it to succeed; its output lines.
std::vector<std::string> ToolLines(const std::string& file, const std::string& sql)
{
    const ToolRun result = RunSqliteTool(file, sql);
    // A fatal assertion needs a function that returns void, so a failed run is recorded here and
    // its lines are still returned to the caller.
    EXPECT_EQ(result.status, 0) << sql << "\n" << result.output;
    return result.Lines();
}

// Written out column by column from the table description, not built by the
// program: the text SQLite keeps for the table the program creates.
constexpr const char* kCreateTableText =
    "CREATE TABLE SoundDatabase("
    "ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    "UUID VARCHAR,"
    "DataType INTEGER,"
    "Name VARCHAR,"
    "FilePath VARCHAR,"
    "ReferenceUUID VARCHAR,"
    "Genre VARCHAR,"
    "InstrumentMainCategory VARCHAR,"
    "InstrumentSubCategory VARCHAR,"
    "Author VARCHAR,"
    "SongTitle VARCHAR,"
    "SongArtist VARCHAR,"
    "CreatedDateTime INTEGER,"
    "LastModifiedDateTime INTEGER,"
    "LastAccessedDateTime INTEGER,"
    "TotalPlayTime INTEGER,"
    "Tag VARCHAR,"
    "Rating INTEGER,"
    "Collection VARCHAR,"
    "IndexInCollection INTEGER,"
    "PCMMemorySize INTEGER,"
    "SystemMemorySize INTEGER,"
    "Color INTEGER,"
    "Note VARCHAR,"
    "IsInProgramBank INTEGER,"
    "BankAndProgram INTEGER,"
    "Product VARCHAR,"
    "AdditionalType VARCHAR,"
    "WriteProtected INTEGER)";

// Base-64 texts of the 16-byte UUIDs whose bytes are all 0x11, 0xAB and 0x5C.
constexpr const char* kUuid11 = "EREREREREREREREREREREQ==";
constexpr const char* kUuidAb = "q6urq6urq6urq6urq6urqw==";
constexpr const char* kUuid5c = "XFxcXFxcXFxcXFxcXFxcXA==";

// Above the 32-bit range, so an id narrowed anywhere on its way to the file would show in the
// tool's output.
constexpr std::int64_t kWideRowId = 5'000'000'000;

// Keeps the program's connection open for the whole test while the tool works on the same file.
// GoogleTest builds a new fixture for each test, so row ids start again at 1.
class SoundDatabaseSqliteTool : public ::testing::Test {
protected:
    using Record = SoundDatabase::Record;

    // Folds the write-ahead log into the database file, so that the file
    // alone holds every row the program wrote.
    void Checkpoint()
    {
        int busy = -1;
        int logFrames = -1;
        int checkpointed = -1;
        using Poco::Data::Keywords::into;
        using Poco::Data::Keywords::now;
        mTable.Session().GetConnection() << "PRAGMA wal_checkpoint(TRUNCATE)", into(busy), into(logFrames),
            into(checkpointed), now;
        EXPECT_EQ(busy, 0);
    }

    std::vector<std::string> Tool(const std::string& sql) { return ToolLines(mTable.File(), sql); }

    OpenSoundDatabase mTable;
};

TEST_F(SoundDatabaseSqliteTool, StoredSchemaIsTheDescribedTable)
{
    Checkpoint();
    EXPECT_EQ(Tool("SELECT sql FROM sqlite_master WHERE type='table' AND name='SoundDatabase'"),
        std::vector<std::string>{kCreateTableText});

    // The index names' tails are 32 lower-case hexadecimal digits of a fresh
    // UUID; the statement SQLite keeps names the index by its full name.
    const struct {
        const char* prefix;
        const char* columns;
    } expected[] = {
        {"BankAndIndex", "Collection COLLATE NOCASE, IndexInCollection"},
        {"BankAndProgram", "IsInProgramBank, BankAndProgram"},
        {"Color", "Color"},
        {"DataType", "DataType"},
        {"Name", "Name COLLATE NOCASE"},
        {"Rating", "Rating"},
        {"UUID", "UUID"},
    };
    // Sorting by name puts the rows in the order of the expected list; the prefixes differ from
    // one another, so the random tails do not affect it.
    const std::vector<std::string> indexes =
        Tool("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='SoundDatabase' ORDER BY name");
    // Fatal on a mismatch, because the loop below uses the same position in both lists.
    ASSERT_EQ(indexes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // The tool separates columns with a bar, hence the escaped one. The group captures the
        // name column and the back reference demands the same name inside the statement, so Color_
        // with its 32 digits must appear twice with identical digits.
        const std::string pattern = std::string("(") + expected[i].prefix + "_[0-9a-f]{32})\\|CREATE INDEX \\1 ON "
            + "SoundDatabase\\(" + expected[i].columns + "\\)";
        EXPECT_TRUE(std::regex_match(indexes[i], std::regex(pattern))) << indexes[i] << "\n" << pattern;
    }

    // WAL mode is recorded in the database file, so the tool's own connection reports it too.
    EXPECT_EQ(Tool("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(Tool("PRAGMA integrity_check"), std::vector<std::string>{"ok"});

    // Opening the stored table again finds it as described: no index is
    // added and nothing is dropped.
    mTable.Database().Open(mTable.File(), false, true);
    EXPECT_EQ(Tool("SELECT count(*) FROM sqlite_master WHERE type='index'"), std::vector<std::string>{"7"});
    EXPECT_EQ(Tool("SELECT sql FROM sqlite_master WHERE type='table' AND name='SoundDatabase'"),
        std::vector<std::string>{kCreateTableText});
}

TEST_F(SoundDatabaseSqliteTool, ProgramRowsReadAsTheHandlersWriteThem)
{
    Record full;
    full.set_data_type(Db::DATA_TYPE_PROGRAM);
    ZarnProtocolMessage::ObjectInfo* info = full.mutable_info();
    info->set_uuid(OpenSoundDatabase::MakeUuid(0xAB).ToBuffer());
    info->set_name("Bob's \"Lead\"");
    info->add_reference_uuid(OpenSoundDatabase::MakeUuid(0x11).ToBuffer());
    info->add_reference_uuid(std::string(15, '\x22')); // not a UUID: not stored
    info->add_reference_uuid(OpenSoundDatabase::MakeUuid(0x5C).ToBuffer());
    info->add_tag("Bright");
    info->add_tag("Dark");
    info->add_additional_type("Pad");
    info->add_additional_type("Synth");
    info->set_created_unix_time(1'700'000'000);
    // The largest unsigned 32-bit value; it must reach the file as 4294967295 and not as -1. The
    // colour below checks the same.
    info->set_rating(4'294'967'295u);
    info->set_color_ahsv(4'294'967'295u);
    info->set_collection_name("Factory");
    info->set_index_in_collection(12);
    info->set_is_in_program_bank(true);
    // The tool prints this in decimal, as 258.
    info->set_bank_and_program(0x0102);
    info->set_write_protected(true);
    EXPECT_EQ(mTable.Database().WriteRecordGetRowId(full), 1);

    // The first write put id 1 into the record and the copy carries it along. Without the new id
    // this write would replace row 1 instead of adding a row.
    Record wide = full;
    wide.set_id(kWideRowId);
    wide.mutable_info()->set_uuid(std::string(15, '\x33')); // not a UUID: stored empty
    wide.mutable_info()->clear_reference_uuid();
    wide.mutable_info()->clear_tag();
    wide.mutable_info()->clear_additional_type();
    EXPECT_EQ(mTable.Database().WriteRecordGetRowId(wide), kWideRowId);

    Record bare; // no info: empty texts and zeros
    // A record without an id continues after the highest one, here the id that was set explicitly.
    EXPECT_EQ(mTable.Database().WriteRecordGetRowId(bare), kWideRowId + 1);

    Checkpoint();
    // Every stored entry is followed by a semicolon, the last one included. The 15-byte entry
    // between the two leaves neither text nor an empty place.
    const std::string reference = std::string("'") + kUuid11 + ";" + kUuid5c + ";'";
    // The quote function tells an empty text, printed as '', from NULL, and it doubles the
    // apostrophe in the name. That is why the expected lines hold Bob''s.
    EXPECT_EQ(Tool("SELECT ID, typeof(ID), quote(UUID), DataType, quote(Name), quote(ReferenceUUID), quote(Tag), "
                   "quote(AdditionalType), CreatedDateTime, Rating, Color, quote(Collection), IndexInCollection, "
                   "IsInProgramBank, BankAndProgram, WriteProtected FROM SoundDatabase ORDER BY ID"),
        (std::vector<std::string>{
            std::string("1|integer|'") + kUuidAb + "'|4|'Bob''s \"Lead\"'|" + reference
                + "|'Bright;Dark;'|'Pad;Synth;'|1700000000|4294967295|4294967295|'Factory'|12|1|258|1",
            "5000000000|integer|''|4|'Bob''s \"Lead\"'|''|''|''|1700000000|4294967295|4294967295|'Factory'|12|1|258|1",
            "5000000001|integer|''|0|''|''|''|''|0|0|0|''|0|0|0|0",
        }));
    // Sixteen bytes make 24 base-64 characters; with its semicolon each UUID takes 25, and two of
    // them make 50.
    EXPECT_EQ(Tool("SELECT length(ReferenceUUID), typeof(Tag), typeof(Color) FROM SoundDatabase WHERE ID=1"),
        std::vector<std::string>{"50|text|integer"});
    // SQLite keeps the highest id of an AUTOINCREMENT table in this row, and ids given explicitly
    // raise it as well.
    EXPECT_EQ(Tool("SELECT seq FROM sqlite_sequence WHERE name='SoundDatabase'"),
        std::vector<std::string>{"5000000001"});
    EXPECT_EQ(Tool("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(SoundDatabaseSqliteTool, ToolRowsReadBackThroughTheProgram)
{
    // The program's own connection stays open: in WAL mode the tool writes
    // beside it, and the program's next read sees the rows.
    mTable.Add(Db::DATA_TYPE_PROGRAM, "Seed", "Factory", 0x01);
    // The first row holds values the program would not write itself: an unknown type, a reference
    // list with a junk piece and an empty one, lists without a closing semicolon, a negative
    // colour and a flag of 5. The second row mixes NULLs with properly closed lists.
    const std::string insert = std::string("INSERT INTO SoundDatabase(ID, UUID, DataType, Name, ReferenceUUID, Tag, "
                                           "AdditionalType, Color, WriteProtected) VALUES")
        + "(6000000000, '" + kUuid11 + "', 25, 'He said \"hi\"; it''s', '" + kUuidAb + ";junk;;" + kUuid5c
        + "', 'Bright;Dark', 'Pad', -1, 5),"
        + "(6000000001, NULL, -1, NULL, NULL, 'Bright;Dark;', 'Pad;Keys;', -2, 0)";
    Tool(insert);

    Record record;
    ASSERT_TRUE(mTable.Database().SelectRecordsWhere(Db::COLUMN_ID, 6'000'000'000, record));
    EXPECT_EQ(record.id(), 6'000'000'000);
    EXPECT_EQ(record.data_type(), Db::DATA_TYPE_UNKNOWN);
    EXPECT_EQ(record.info().name(), "He said \"hi\"; it's");
    EXPECT_EQ(record.info().uuid(), OpenSoundDatabase::MakeUuid(0x11).ToBuffer());
    // Of the four pieces, the junk and the empty one are dropped. The last UUID counts although no
    // semicolon follows it, which differs from the tag list below.
    ASSERT_EQ(record.info().reference_uuid_size(), 2) << "the piece that does not decode is dropped";
    EXPECT_EQ(record.info().reference_uuid(0), OpenSoundDatabase::MakeUuid(0xAB).ToBuffer());
    EXPECT_EQ(record.info().reference_uuid(1), OpenSoundDatabase::MakeUuid(0x5C).ToBuffer());
    ASSERT_EQ(record.info().tag_size(), 1) << "text after the last \";\" is dropped";
    EXPECT_EQ(record.info().tag(0), "Bright");
    // The stored text is Pad without a semicolon, so the whole of it is text after the last
    // separator and no entry results.
    EXPECT_EQ(record.info().additional_type_size(), 0);
    EXPECT_EQ(record.info().color_ahsv(), 4'294'967'295u) << "the low 32 bits of -1";
    // The stored flag is 5; a value other than 0 and 1 still reads as set.
    EXPECT_TRUE(record.info().write_protected());

    Record other;
    // The search compares the stored number, so -1 finds the second row even though its record
    // reads as unknown.
    ASSERT_TRUE(mTable.Database().SelectRecordsWhere(Db::COLUMN_DATA_TYPE, -1, other));
    EXPECT_EQ(other.id(), 6'000'000'001);
    EXPECT_EQ(other.data_type(), Db::DATA_TYPE_UNKNOWN);
    EXPECT_EQ(other.info().name(), "");
    EXPECT_EQ(other.info().uuid(), OpenSoundDatabase::MakeUuid(0x00).ToBuffer()) << "NULL reads as the nil UUID";
    EXPECT_EQ(other.info().reference_uuid_size(), 0);
    ASSERT_EQ(other.info().tag_size(), 2);
    EXPECT_EQ(other.info().tag(1), "Dark");
    ASSERT_EQ(other.info().additional_type_size(), 2);
    EXPECT_EQ(other.info().additional_type(1), "Keys");
    // The low 32 bits of -2, that is 4294967296 minus 2.
    EXPECT_EQ(other.info().color_ahsv(), 4'294'967'294u);
    EXPECT_FALSE(other.info().write_protected());

    // The stored data type stays as the tool wrote it; only the record reads
    // it as unknown.
    Record byStoredType;
    ASSERT_TRUE(mTable.Database().SelectRecordsWhere(Db::COLUMN_DATA_TYPE, 25, byStoredType));
    EXPECT_EQ(byStoredType.id(), 6'000'000'000);
    // The lookup also goes by the stored number 25, with a name that holds both kinds of quote and
    // a semicolon.
    EXPECT_EQ(mTable.Database().FindIdByDataTypeAndName(25, "He said \"hi\"; it's"), 6'000'000'000);

    // A new row of the program comes after the tool's highest row id.
    Record next;
    next.mutable_info()->set_name("Next");
    // The tool's inserts raised the table's stored highest id to 6000000001, so the program
    // continues from there rather than from its own Seed row.
    EXPECT_EQ(mTable.Database().WriteRecordGetRowId(next), 6'000'000'002);
    Checkpoint();
    EXPECT_EQ(Tool("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

} // namespace
} // namespace Quorvane
