/*
 * Checks how GetInstruments builds its list of main and sub category pairs: the 39 built-in pairs
 * come first, then the pairs found in the table's rows. Each test opens a table of its own, fills
 * it through AddCategories where it needs rows, and looks at the pairs together with the count of
 * built-in ones. Two tests also compare the logged SQL, so the log has to be empty before the
 * query runs.
 */
#include "Database/SoundDatabase.h"

#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Empties the statement log after the write, so that a test's next TakeLog returns the text of its
// own query only.
void AddCategories(OpenSoundDatabase& table, std::int32_t dataType, const std::vector<std::string>& mains,
    const std::vector<std::string>& subs)
{
    SoundDatabase::Record record;
    record.set_data_type(static_cast<Db::DataType>(dataType));
    for (const std::string& main : mains)
        record.mutable_info()->add_instrument_main_category(main);
    for (const std::string& sub : subs)
        record.mutable_info()->add_instrument_sub_category(sub);
    table.Database().WriteRecord(record);
    table.TakeLog();
}

TEST(SoundDatabaseInstruments, EmptyTableGivesTheBuiltInPairs)
{
    OpenSoundDatabase table;
    Pairs pairs;
    // Starts at a value the call cannot leave by accident: the 39 below must come from
    // GetInstruments.
    std::int32_t builtIn = -1;
    table.Database().GetInstruments(Db::DATA_TYPE_UNKNOWN, pairs, builtIn);
    ASSERT_EQ(builtIn, 39);
    ASSERT_EQ(pairs.size(), 39u);
    EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>("Keyboard", "A.Piano")));
    EXPECT_EQ(pairs[4], (std::pair<std::string, std::string>("Organ", "E.Organ")));
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>("Drums", "Perc")));
    EXPECT_EQ(table.TakeLog(),
        std::vector<std::string>{"SELECT DISTINCT InstrumentMainCategory,InstrumentSubCategory FROM SoundDatabase "
                                 "ORDER BY InstrumentMainCategory"});
}

TEST(SoundDatabaseInstruments, RowsAddTheirPairsOnceBehindTheBuiltInOnes)
{
    OpenSoundDatabase table;
    AddCategories(table, Db::DATA_TYPE_PROGRAM, {"Keyboard", "Organ"}, {"A.Piano", "E.Organ"}); // built in
    AddCategories(table, Db::DATA_TYPE_PROGRAM, {"Pads"}, {});
    AddCategories(table, Db::DATA_TYPE_PROGRAM, {"Keyboard", "Pads"}, {"Mystery"});
    AddCategories(table, Db::DATA_TYPE_PROGRAM, {"keyboard"}, {"a.piano"}); // exact comparison
    AddCategories(table, Db::DATA_TYPE_PERFORMANCE, {"Stage"}, {"Wide", "Narrow", "Ignored"});
    AddCategories(table, Db::DATA_TYPE_PERFORMANCE, {}, {});

    Pairs pairs;
    std::int32_t builtIn = 0;
    table.Database().GetInstruments(Db::DATA_TYPE_PROGRAM, pairs, builtIn);
    EXPECT_EQ(builtIn, 39);
    // The built-in count doubles as the offset at which the rows' pairs begin.
    const Pairs added(pairs.begin() + builtIn, pairs.end());
    // "Pads" without a sub category comes from two rows but is listed once. Capitals sort before
    // small letters, so "keyboard" follows "Pads".
    EXPECT_EQ(added, (Pairs{{"Keyboard", "Mystery"}, {"Pads", ""}, {"keyboard", "a.piano"}}));
    EXPECT_EQ(table.TakeLog(),
        std::vector<std::string>{"SELECT DISTINCT InstrumentMainCategory,InstrumentSubCategory FROM SoundDatabase "
                                 "WHERE DataType=4 ORDER BY InstrumentMainCategory"});

    // "Stage;" gives the pieces Stage and a final empty one, so "Wide;Narrow;
    // Ignored;" pairs Narrow with the empty main category and drops Ignored.
    pairs.clear();
    // The unknown type drops the WHERE clause, so the performance rows count too. The row without
    // categories adds no pair.
    table.Database().GetInstruments(Db::DATA_TYPE_UNKNOWN, pairs, builtIn);
    EXPECT_EQ(Pairs(pairs.begin() + builtIn, pairs.end()),
        (Pairs{{"Keyboard", "Mystery"}, {"Pads", ""}, {"Stage", "Wide"}, {"", "Narrow"}, {"keyboard", "a.piano"}}));
}

TEST(SoundDatabaseInstruments, NullCategoryEndsTheWalkQuietly)
{
    OpenSoundDatabase table;
    AddCategories(table, Db::DATA_TYPE_PROGRAM, {"Zither"}, {"Plucked"});
    // The main category "Zither" stays set; only its partner becomes NULL. The call must then add
    // nothing and throw nothing.
    table.Session().Execute("UPDATE SoundDatabase SET InstrumentSubCategory=NULL");
    Pairs pairs;
    std::int32_t builtIn = 0;
    table.Database().GetInstruments(Db::DATA_TYPE_UNKNOWN, pairs, builtIn);
    EXPECT_EQ(builtIn, 39);
    EXPECT_EQ(pairs.size(), 39u);
}

} // namespace
} // namespace Quorvane
