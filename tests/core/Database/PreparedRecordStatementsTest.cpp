/*
 * Tests prepared statements that insert or replace a record and look one up by UUID, against the
 * table's own methods. Records go in through one way and are read through the other, and the
 * serialized results have to match. The same statement object is used repeatedly within a test,
 * also after a failure, because a prepared statement has to be ready for its next run.
 */
#include "Database/PreparedRecordStatements.h"

#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Sixteen equal bytes form the UUID, so its first byte is enough to build it again later.
SoundDatabase::Record MakeRecord(std::uint8_t uuidByte, const std::string& name)
{
    SoundDatabase::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
    info.set_uuid(OpenSoundDatabase::MakeUuid(uuidByte).ToBuffer());
    info.set_name(name);
    info.add_tag("warm");
    // The apostrophe would end an SQL string if the value were pasted into the statement's text.
    info.add_tag("it's quoted");
    info.set_rating(4);
    // Larger than the highest signed 64-bit number, which is what SQLite stores. The same bits
    // read as signed are -4294967295, so they have to be turned back to unsigned when read.
    info.set_last_modified_unix_time(0xFFFFFFFF00000001ull);
    return record;
}

TEST(PreparedRecordStatements, WritesAndReadsTheRowsTheTableItselfDoes)
{
    OpenSoundDatabase table;
    SoundDatabase& database = table.Database();
    PreparedRecordStatements statements(database);

    SoundDatabase::Record first = MakeRecord(1, "First");
    const std::int64_t firstId = statements.WriteRecordGetRowId(first);
    SoundDatabase::Record second = MakeRecord(2, "Second");
    const std::int64_t secondId = statements.WriteRecordGetRowId(second);
    EXPECT_EQ(first.id(), firstId);
    // In the fresh table the row ids follow one another, and each is also written back into the
    // record passed in.
    EXPECT_EQ(secondId, firstId + 1);
    EXPECT_EQ(database.GetHighestRowId(), secondId);

    // The table's own query reads what the prepared insert wrote, and the
    // prepared lookup what the table's own writer wrote.
    SoundDatabase::Record own = MakeRecord(3, "Own");
    database.WriteRecordGetRowId(own);
    for (const SoundDatabase::Record* written : {&first, &second, &own}) {
        SoundDatabase::Record byTable;
        ASSERT_TRUE(database.SelectRecordsWhere(Db::COLUMN_ID, written->id(), byTable));
        SoundDatabase::Record byStatement;
        // Put in before the lookup to show that reading a row leaves the reference ids already in
        // the record alone.
        byStatement.add_reference_id(77);
        ASSERT_TRUE(statements.SelectRecordByUuid(OpenSoundDatabase::MakeUuid(
                                                      static_cast<std::uint8_t>(written->info().uuid()[0])),
                                                  byStatement));
        ASSERT_EQ(byStatement.reference_id_size(), 1);
        EXPECT_EQ(byStatement.reference_id(0), 77);
        // Removed again before the comparison, because byTable was not given this entry and the
        // bytes would differ.
        byStatement.clear_reference_id();
        EXPECT_EQ(byStatement.SerializeAsString(), byTable.SerializeAsString()) << written->info().name();
    }
}

TEST(PreparedRecordStatements, ReplacesARowByItsIdAndFindsNothingForAnUnknownUuid)
{
    OpenSoundDatabase table;
    PreparedRecordStatements statements(table.Database());
    SoundDatabase::Record record = MakeRecord(5, "Before");
    const std::int64_t id = statements.WriteRecordGetRowId(record);
    record.mutable_info()->set_name("After");
    // The first write left the row id in the record, so this one replaces that row and returns the
    // same id. The count of 1 below rules out a second row.
    EXPECT_EQ(statements.WriteRecordGetRowId(record), id);

    SoundDatabase::Record read;
    ASSERT_TRUE(statements.SelectRecordByUuid(OpenSoundDatabase::MakeUuid(5), read));
    EXPECT_EQ(read.id(), id);
    EXPECT_EQ(read.info().name(), "After");
    EXPECT_EQ(table.Query<std::int64_t>("SELECT COUNT(*) FROM SoundDatabase"), 1);

    SoundDatabase::Record untouched = MakeRecord(9, "Untouched");
    // A lookup that finds nothing returns false and does not clear the caller's record.
    EXPECT_FALSE(statements.SelectRecordByUuid(OpenSoundDatabase::MakeUuid(6), untouched));
    EXPECT_EQ(untouched.info().name(), "Untouched");
}

TEST(PreparedRecordStatements, AFailingStatementThrowsAndTheNextRunWorks)
{
    OpenSoundDatabase table;
    PreparedRecordStatements statements(table.Database());
    SoundDatabase::Record record = MakeRecord(5, "Kept");
    statements.WriteRecordGetRowId(record);
    table.Query<std::int64_t>("SELECT 0");
    // A trigger refuses the next insert: the library's exception, and the
    // statement is ready again once the trigger is gone.
    table.Session().Execute(SqlStatement("CREATE TRIGGER refuse BEFORE INSERT ON SoundDatabase "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    SoundDatabase::Record refused = MakeRecord(6, "Refused");
    // The trigger aborts the insert inside SQLite, so the failure happens while the statement
    // runs, not while it is prepared.
    EXPECT_ANY_THROW(statements.WriteRecordGetRowId(refused));
    // The id is still 0 after the failure, so the same record can be written again below and is
    // inserted as a new row.
    EXPECT_EQ(refused.id(), 0);
    table.Session().Execute(SqlStatement("DROP TRIGGER refuse"));
    EXPECT_GT(statements.WriteRecordGetRowId(refused), record.id());
    SoundDatabase::Record read;
    EXPECT_TRUE(statements.SelectRecordByUuid(OpenSoundDatabase::MakeUuid(6), read));
}

} // namespace
} // namespace Quorvane
