/*
 * Checks that reading a page through kept statements gives the same records as writing the ids
 * into the SQL text. Both ways start from the same query prefix and order clause and use the same
 * column handlers, so a difference can only come from how the ids are passed. The table is filled
 * once per test with rows whose names repeat. A second test counts the statements kept for
 * different list lengths and threads.
 */
#include "Database/SoundDatabaseViewPageStatements.h"

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"
#include "Database/SoundDatabaseView.h"
#include "Database/SoundDatabaseViewQueries.h"
#include "DatabaseTestFolder.h"
#include "Engine/Context/Context.h"

#include "Poco/Data/Binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Record = SoundDatabase::Record;
using Records = google::protobuf::RepeatedPtrField<Record>;

// More rows than the 1024 ids of the longest kept list, so that page can be read with a row for
// each id.
constexpr int kRowCount = 1100;

class SoundDatabaseViewPageStatementsTest : public testing::Test {
protected:
    SoundDatabaseViewPageStatementsTest()
    {
        mDatabase.Open(mFolder.File("quorvane.db"), false, true);
        std::vector<Record> records;
        for (int i = 0; i < kRowCount; ++i) {
            Record record;
            // Ids run from 1 to 1100, one above the loop index.
            record.set_id(i + 1);
            record.set_data_type(i % 3 == 0 ? Db::DATA_TYPE_PERFORMANCE : Db::DATA_TYPE_PROGRAM);
            char name[16];
            // Names that repeat and differ in case, so that the order needs the
            // id to close it.
            std::snprintf(name, sizeof name, i % 2 ? "Pad %03d" : "pad %03d", (i * 7) % 400);
            // The number starts over after 400 rows: ids 1, 401 and 801 are all "pad 000", and the
            // sort by name alone would leave their order open.
            record.mutable_info()->set_name(name);
            if (i % 5 != 0)
                record.mutable_info()->set_author("someone");
            record.mutable_info()->add_tag(i % 4 ? "warm" : "cold");
            records.push_back(record);
        }
        std::string insert;
        mDatabase.BuildInsertStatement(insert);
        // Poco runs the insert once for each element of the vector.
        mDatabase.RequireConnection().Execute(insert, Poco::Data::Keywords::use(records));
        Db::SortCondition sort;
        sort.add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
        mQueries = BuildSoundDatabaseViewQueries(mDatabase, {}, sort, Db::SearchCondition());
        for (std::int32_t column = 0; column < SoundDatabase::kColumnCount; ++column)
            mHandlers.push_back(SoundDatabase::GetColumnTypeHandler(column));
    }

    // The page with its ids written into the statement's text.
    Records ReadAsText(const std::vector<std::int64_t>& ids)
    {
        SqlStatement statement(mQueries.recordQueryPrefix.GetText() + "(");
        for (std::size_t i = 0; i < ids.size(); ++i)
            (i > 0 ? statement.Append(",") : statement).AppendInteger(ids[i]);
        statement.Append(")").Append(mQueries.orderClause.GetText());
        Records records;
        mDatabase.RequireConnection().Execute(
            statement, new SoundDatabaseView::RepeatedRecordExtraction(records, mHandlers));
        return records;
    }

    bool ReadKept(const std::vector<std::int64_t>& ids, Records& records)
    {
        // Returns false when the list has a length that isn't kept; the caller then has to read
        // the page another way.
        SoundDatabaseView::RepeatedRecordExtraction extraction(records, mHandlers);
        return mStatements.Read(mDatabase.RequireConnection(), mQueries.recordQueryPrefix.GetText(),
            mQueries.orderClause.GetText(), ids, extraction);
    }

    static std::vector<std::int64_t> Ids(std::int64_t first, std::size_t count, std::int64_t step)
    {
        // Ids(3, 7, 2) gives 3, 5, 7 and so on up to 15.
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(first + static_cast<std::int64_t>(i) * step);
        return ids;
    }

    // The order of these members matters. The context is installed before the database is made,
    // the folder outlives the database file in it, and the kept statements go first, before the
    // database whose connections they were prepared on.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DatabaseTestFolder mFolder;
    SoundDatabase mDatabase{"SoundDatabase"};
    SoundDatabaseViewQueries mQueries;
    SoundDatabaseView::HandlerList mHandlers;
    SoundDatabaseViewPageStatements mStatements;
};

TEST_F(SoundDatabaseViewPageStatementsTest, PagesReadAsWithTheIdsInTheText)
{
    struct Case {
        std::vector<std::int64_t> ids;
        bool kept;
    };
    // The lengths cover both ends: 1024 is the longest list accepted, while 1025 ids and an empty
    // list are refused. 64 and 65 lie on either side of a placeholder count.
    const Case cases[] = {
        {Ids(1, 1, 1), true},
        {Ids(3, 7, 2), true},
        {Ids(1, 8, 1), true},
        {Ids(900, 9, 3), true},
        {Ids(1, 50, 11), true},
        {{1100, 5, 7, 2000, 3}, true}, // an id without a row
        {Ids(1, 64, 1), true},
        {Ids(2, 65, 3), true},
        {Ids(1, 1024, 1), true},
        {Ids(1, 1025, 1), false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        Records kept;
        ASSERT_EQ(ReadKept(c.ids, kept), c.kept);
        if (!c.kept) {
            // A refused read must leave the output untouched, so that a fallback can fill it.
            EXPECT_TRUE(kept.empty());
            continue;
        }
        const Records expected = ReadAsText(c.ids);
        // Compared with the other way of reading, not with the number of ids: the list with id
        // 2000 gives four records for five ids.
        ASSERT_EQ(kept.size(), expected.size());
        for (int i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept.Get(i).SerializeAsString(), expected.Get(i).SerializeAsString()) << i;
    }
}

TEST_F(SoundDatabaseViewPageStatementsTest, OneStatementPerConnectionAndLengthUntilCleared)
{
    Records records;
    ASSERT_TRUE(ReadKept(Ids(1, 50, 1), records));
    ASSERT_TRUE(ReadKept(Ids(100, 40, 2), records)); // the same 64 placeholders
    EXPECT_EQ(mStatements.GetStatementCount(), 1u);
    // Three ids use a shorter placeholder list than 50 do, hence a second statement.
    ASSERT_TRUE(ReadKept(Ids(1, 3, 1), records));
    EXPECT_EQ(mStatements.GetStatementCount(), 2u);

    // Another thread has a connection of its own.
    bool read = false;
    std::thread other([&] {
        Records page;
        read = ReadKept(Ids(1, 50, 1), page) && page.size() == 50;
    });
    // The join comes before the plain bool is read, so the other thread's write is visible here.
    other.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(mStatements.GetStatementCount(), 3u);

    mStatements.Clear();
    EXPECT_EQ(mStatements.GetStatementCount(), 0u);
    Records again;
    // After clearing, the statement is prepared anew and the page reads as before.
    ASSERT_TRUE(ReadKept(Ids(1, 50, 1), again));
    EXPECT_EQ(again.size(), 50);
}

} // namespace
} // namespace Quorvane
