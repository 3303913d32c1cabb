/*
 * Checks the queries that select one column by a text or a number in another. Each test fills a
 * small table with Add, runs a selector, and then looks at both the output argument and the
 * statement log, since a refused query and one that finds nothing differ in what they leave
 * behind.
 */
#include "Database/SoundDatabase.h"

#include "Database/UuidText.h"
#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

TEST(SoundDatabaseSelectorQueriesTest, TextIsBoundNeverWrittenIntoTheStatement)
{
    OpenSoundDatabase db;
    db.Add(Db::DATA_TYPE_PROGRAM, "Brass", "", 1);
    db.Add(Db::DATA_TYPE_PROGRAM, "O'Hara", "", 2);
    // The old entry shows that a query which runs but matches no row still empties the list.
    std::vector<std::string> texts{"stale"};
    // Spliced into the statement, this text would match every row.
    db.Database().SelectColumnWhereText(Db::COLUMN_NAME, "x' OR '1'='1", Db::COLUMN_NAME, texts, 0, 0);
    EXPECT_TRUE(texts.empty());
    db.Database().SelectColumnWhereText(Db::COLUMN_NAME, "O'Hara", Db::COLUMN_UUID, texts, 0, 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], UuidToBase64Text(OpenSoundDatabase::MakeUuid(2)));
}

TEST(SoundDatabaseSelectorQueriesTest, OrderLimitAndUnknownColumns)
{
    OpenSoundDatabase db;
    const std::int64_t first = db.Add(Db::DATA_TYPE_PROGRAM, "Zither", "Kit", 1);
    db.Add(Db::DATA_TYPE_PROGRAM, "Accordion", "Kit", 2);
    std::vector<std::string> names;
    // Both rows match; ordering by name with a limit of 1 picks Accordion, though Zither was added
    // first.
    db.Database().SelectColumnWhereText(Db::COLUMN_COLLECTION_NAME, "Kit", Db::COLUMN_NAME, names, Db::COLUMN_NAME, 1);
    EXPECT_EQ(names, std::vector<std::string>{"Accordion"});
    db.TakeLog();

    std::string name = "kept";
    // No row has this id, and a single text result then keeps its old value, unlike a list.
    db.Database().SelectColumnWhereNumber(Db::COLUMN_ID, first + 10, Db::COLUMN_NAME, name, 0, 0);
    EXPECT_EQ(name, "kept");
    db.Database().SelectColumnWhereNumber(Db::COLUMN_ID, first, Db::COLUMN_NAME, name, 0, 0);
    EXPECT_EQ(name, "Zither");
    const std::vector<std::string> log = db.TakeLog();
    ASSERT_EQ(log.size(), 2u);
    // Zero for order and limit adds no clause, and the number stands in the statement itself.
    EXPECT_EQ(log[1], "SELECT Name FROM SoundDatabase WHERE ID=" + std::to_string(first));

    // A where, select or order column the table lacks runs nothing.
    names = {"kept"};
    // The last column is number 28, so 29 is the first one out of range. The check comes before
    // the output is cleared, which is why the list keeps its entry.
    db.Database().SelectColumnWhereText(29, "Kit", Db::COLUMN_NAME, names, 0, 0);
    db.Database().SelectColumnWhereText(Db::COLUMN_COLLECTION_NAME, "Kit", 40, names, 0, 0);
    db.Database().SelectColumnWhereText(Db::COLUMN_COLLECTION_NAME, "Kit", Db::COLUMN_NAME, names, 29, 0);
    db.Database().SelectColumnWhereNumber(-1, first, Db::COLUMN_NAME, name, 0, 0);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_TRUE(db.TakeLog().empty());
}

} // namespace
} // namespace Quorvane
