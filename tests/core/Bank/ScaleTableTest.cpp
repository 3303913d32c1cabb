#include "Bank/ScaleTable.h"

#include <gtest/gtest.h>

#include <memory>

#include "Bank/ScaleAndKey.h"
#include "Engine/Context/Context.h"
#include "TestScaleRecords.h"

namespace Quorvane {
namespace ScaleTableTests {

const Uuid kFirst = Uuid::Parse("5a61726e-0000-0000-000a-000000000000");
const Uuid kSecond = Uuid::Parse("5a61726e-0000-0000-000a-000000000001");
const Uuid kBroken = Uuid::Parse("5a61726e-0000-0000-000a-000000000002");
const Uuid kUnknown = Uuid::Parse("00000000-1111-2222-3333-444444444444");

class ScaleTableTest : public testing::Test {
protected:
    ScaleTableTest()
    {
        mRecords.Add(7, kSecond, OctaveWithSecondEntry("Seven", 0.25f));
        mRecords.Add(3, kFirst, OctaveWithSecondEntry("Three", 0.5f));
        mRecords.AddBytes(5, kBroken, std::string("\x0a\x7f", 2));
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    TestScaleRecords mRecords;
};

TEST_F(ScaleTableTest, LoadAllReadsEveryScaleRecordInRowOrder)
{
    mRecords.ListOnly(3);  // listed twice: the first scale stays
    mRecords.ListOnly(9);  // listed without a record
    ScaleTable table(&mRecords);
    table.LoadAll();
    EXPECT_EQ(mRecords.GetReadRows(), (std::vector<std::int64_t>{3, 5, 7, 9}));
    // The broken record and the missing one are left out.
    EXPECT_EQ(table.GetCount(), 2);
    Scale* three = table.FindByRowId(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->GetScaleName(), "Three");
    EXPECT_EQ(three->GetPitchOffset(61, 0), 32768);
    ASSERT_NE(table.FindByRowId(7), nullptr);
    EXPECT_EQ(table.FindByRowId(7)->GetScaleName(), "Seven");
}

TEST_F(ScaleTableTest, FindByRowIdLoadsARowOnceAndKeepsIt)
{
    ScaleTable table(&mRecords);
    Scale* seven = table.FindByRowId(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(table.FindByRowId(7), seven);
    EXPECT_EQ(mRecords.GetReadRows(), std::vector<std::int64_t>{7});
    EXPECT_EQ(table.GetCount(), 1);
}

TEST_F(ScaleTableTest, LookupsWithoutARecordResolveToNoScale)
{
    struct Case {
        const char* what;
        Uuid uuid;
        bool found;
    };
    const Case cases[] = {
        {"a known UUID", kFirst, true},
        {"a UUID that no record has", kUnknown, false},
        {"the null UUID", Uuid(), false},
        {"a record that does not read", kBroken, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScaleTable table(&mRecords);
        Scale* scale = table.FindByUuid(c.uuid);
        EXPECT_EQ(scale != nullptr, c.found);
        // Nothing is entered for a lookup that finds nothing (no scale for
        // row 0).
        EXPECT_EQ(table.GetCount(), c.found ? 1 : 0);
        EXPECT_EQ(table.FindByRowId(0), nullptr);
    }
    ScaleTable empty;
    empty.LoadAll();
    EXPECT_EQ(empty.FindByUuid(kFirst), nullptr);
    EXPECT_EQ(empty.FindByRowId(3), nullptr);
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST_F(ScaleTableTest, ReloadingKeepsTheScalesHandedOutAlive)
{
    ScaleTable table(&mRecords);
    table.LoadAll();
    const Scale* before = table.FindByUuid(kFirst);
    ASSERT_NE(before, nullptr);
    table.LoadAll();
    const Scale* after = table.FindByUuid(kFirst);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // The earlier object still reads (entries may hold it until they resolve
    // again).
    EXPECT_EQ(before->GetPitchOffset(61, 0), 32768);
    EXPECT_EQ(after->GetPitchOffset(61, 0), 32768);
}

// The context's table loads anew: every entry that has resolved through it
// resolves again, so one whose record was not there finds its scale, one
// whose scale was loaded anew takes the new object, and one that names no
// record still has none. Entries that are gone are not met.
TEST_F(ScaleTableTest, ReloadResolvesTheEntriesThatResolvedThroughTheTableAgain)
{
    const Uuid later = Uuid::Parse("5a61726e-0000-0000-000a-000000000009");
    ScaleTable& table = ScaleTable::Install(mContext, &mRecords);
    auto entry = [](const Uuid& uuid) {
        auto made = std::make_unique<ScaleAndKey>("0", false);
        made->FindChildByName("Scale Id")->SetValue(ParameterValue(uuid), Object::DIRECT);
        return made;
    };
    std::unique_ptr<ScaleAndKey> waiting = entry(later);
    std::unique_ptr<ScaleAndKey> known = entry(kFirst);
    std::unique_ptr<ScaleAndKey> unknown = entry(kUnknown);
    std::unique_ptr<ScaleAndKey> gone = entry(kSecond);
    const Scale* before = known->GetScale();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(waiting->GetScale(), nullptr);
    EXPECT_EQ(table.GetEntries()->GetCount(), 4u);
    gone.reset();
    EXPECT_EQ(table.GetEntries()->GetCount(), 3u);

    mRecords.Add(9, later, OctaveWithSecondEntry("Later", -0.25f));
    table.Reload();
    ASSERT_NE(waiting->GetScale(), nullptr);
    EXPECT_EQ(waiting->GetPitchOffset(61), -16384);
    EXPECT_NE(known->GetScale(), before);
    EXPECT_EQ(known->GetScale(), table.FindByUuid(kFirst));
    EXPECT_EQ(known->GetPitchOffset(61), 32768);
    EXPECT_EQ(unknown->GetScale(), nullptr);
}

// The entries' list is shared: a table may go before its entries.
TEST_F(ScaleTableTest, AnEntryOutlivesTheTableItResolvedThrough)
{
    auto table = std::make_unique<ScaleTable>(&mRecords);
    ScaleAndKey entry("0", false);
    entry.FindChildByName("Scale Id")->SetValue(ParameterValue(kFirst), Object::DIRECT);
    entry.ResolveScale(*table);
    ASSERT_NE(entry.GetScale(), nullptr);
    const std::shared_ptr<ScaleTableEntries> entries = table->GetEntries();
    EXPECT_EQ(entries->GetCount(), 1u);
    // Resolving through another table leaves the first one's list.
    ScaleTable other(&mRecords);
    entry.ResolveScale(other);
    EXPECT_EQ(entries->GetCount(), 0u);
    EXPECT_EQ(other.GetEntries()->GetCount(), 1u);
    entry.ResolveScale(*table);
    table.reset();
    EXPECT_EQ(entries->GetCount(), 1u);
}

TEST_F(ScaleTableTest, InstallAddsTheLoadedTableToTheContext)
{
    ScaleTable& table = ScaleTable::Install(mContext, &mRecords);
    EXPECT_EQ(mContext.GetComponent<ScaleTable>(), &table);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_THROW(ScaleTable::Install(mContext, &mRecords), std::logic_error);
}

} // namespace ScaleTableTests
} // namespace Quorvane
