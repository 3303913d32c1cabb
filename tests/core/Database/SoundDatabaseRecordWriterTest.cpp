/*
 * Checks how WriteRecordGetRowId hands out row ids and what it stores under them. A record without
 * an id gets a new one, which is also written back into the record, so writing that record again
 * replaces its row. Each test opens its own table through OpenSoundDatabase and reads results back
 * through the database, raw SQL or the statement log. TakeLog empties the log as it returns it, so
 * a test calls it just before the statements it wants to compare.
 */
#include "Database/SoundDatabase.h"

#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

TEST(SoundDatabaseRecordWriter, NewRecordGetsAFreshRowAndItsIdReplacesIt)
{
    OpenSoundDatabase table;
    SoundDatabase& database = table.Database();

    SoundDatabase::Record record;
    record.set_data_type(Db::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("First");
    EXPECT_EQ(database.WriteRecordGetRowId(record), 1);
    EXPECT_EQ(record.id(), 1);
    EXPECT_EQ(database.GetHighestRowId(), 1);
    const std::vector<std::string> log = table.TakeLog();
    // GetHighestRowId may have logged a statement of its own, so only the first entry is compared
    // with the insert.
    ASSERT_FALSE(log.empty());
    // The record's values travel in its own binding, not in the text.
    std::string insert = "INSERT OR REPLACE INTO SoundDatabase VALUES(?";
    // Starts at 1 because the text above already holds the first placeholder; 28 more make 29, one
    // for each column.
    for (int n = 1; n < 29; ++n)
        insert += ",?";
    EXPECT_EQ(log.front(), insert + ")");

    record.mutable_info()->set_name("Renamed");
    EXPECT_EQ(database.WriteRecordGetRowId(record), 1);
    EXPECT_EQ(table.Query<int>("SELECT count(*) FROM SoundDatabase"), 1);
    EXPECT_EQ(table.Query<std::string>("SELECT Name FROM SoundDatabase WHERE ID=1"), "Renamed");

    // A deleted row's id is not handed out again.
    table.Session().Execute("DELETE FROM SoundDatabase");
    SoundDatabase::Record second;
    EXPECT_EQ(database.WriteRecordGetRowId(second), 2);
    EXPECT_EQ(database.GetHighestRowId(), 2);
}

TEST(SoundDatabaseRecordWriter, RowIdsBeyond32Bits)
{
    OpenSoundDatabase table;
    SoundDatabase& database = table.Database();
    // Too large for 32 bits: cut down to them, 5000000000 would become 705032704.
    constexpr std::int64_t kLarge = 5000000000;

    SoundDatabase::Record record;
    record.set_id(kLarge);
    record.mutable_info()->set_name("Large");
    record.mutable_info()->set_uuid(OpenSoundDatabase::MakeUuid(7).ToBuffer());
    EXPECT_EQ(database.WriteRecordGetRowId(record), kLarge);

    SoundDatabase::Record next;
    EXPECT_EQ(database.WriteRecordGetRowId(next), kLarge + 1);
    EXPECT_EQ(database.GetHighestRowId(), kLarge + 1);
    // Throws away the statements of the two writes, so that the log below holds just the two
    // selects.
    table.TakeLog();

    SoundDatabase::Record read;
    ASSERT_TRUE(database.SelectRecordsWhere(Db::COLUMN_ID, kLarge, read));
    EXPECT_EQ(read.id(), kLarge);
    EXPECT_EQ(read.info().name(), "Large");
    EXPECT_EQ(database.GetUuidForRowId(kLarge), OpenSoundDatabase::MakeUuid(7));
    const std::vector<std::string> expected = {
        "SELECT * FROM SoundDatabase WHERE ID=5000000000",
        "SELECT UUID FROM SoundDatabase WHERE ID=5000000000",
    };
    EXPECT_EQ(table.TakeLog(), expected);

    std::vector<Uuid> uuids;
    SparseSet<long> ids;
    // The end of the range is exclusive, so this adds 5000000000 and 5000000001, while BETWEEN in
    // the statement includes both its ends.
    ids.AddRange(kLarge, kLarge + 2);
    database.GetUuidsForIds(ids, uuids);
    // The second row was written without a UUID; it still yields an entry, a default Uuid, so
    // results stay in step with the ids.
    EXPECT_EQ(uuids, (std::vector<Uuid>{OpenSoundDatabase::MakeUuid(7), Uuid()}));
    EXPECT_EQ(table.TakeLog(),
        std::vector<std::string>{"SELECT UUID FROM SoundDatabase WHERE rowid BETWEEN 5000000000 AND 5000000001"});
}

// Each writer gets the row id of its own insert while others insert too.
TEST(SoundDatabaseRecordWriter, ConcurrentWritersEachGetTheirOwnRowIds)
{
    OpenSoundDatabase table;
    // Turns the statement log off before the threads start, so that no two writers log at once.
    table.Session().SetStatementLog({});
    SoundDatabase& database = table.Database();
    constexpr int kThreads = 4;
    constexpr int kRecords = 40;
    // Sized before the threads start and never resized. Each thread appends to its own inner list,
    // so no lock is needed here.
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> written(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the thread
        // runs; the rest is captured by reference and outlives the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                SoundDatabase::Record record;
                const std::string name = "T" + std::to_string(t) + "-" + std::to_string(i);
                record.mutable_info()->set_name(name);
                written[t].emplace_back(database.WriteRecordGetRowId(record), name);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<std::int64_t> ids;
    for (const auto& list : written) {
        for (const auto& [id, name] : list) {
            EXPECT_TRUE(ids.insert(id).second) << id;
            SoundDatabase::Record read;
            ASSERT_TRUE(database.SelectRecordsWhere(Db::COLUMN_ID, id, read));
            // A distinct id is not enough: the name shows that the id belongs to this writer's
            // insert and not to one that ran in between.
            EXPECT_EQ(read.info().name(), name);
        }
    }
    EXPECT_EQ(ids.size(), size_t(kThreads * kRecords));
    // With 160 distinct ids and 160 as the highest, the ids run from 1 without a gap.
    EXPECT_EQ(database.GetHighestRowId(), kThreads * kRecords);
}

} // namespace
} // namespace Quorvane
