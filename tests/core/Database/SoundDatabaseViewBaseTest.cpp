/*
 * Tests the behaviour a database view inherits from its base, using a view over a fixed list of
 * row ids. The base builds its other look-ups on the few methods the view supplies: single row ids
 * and the full id set come from the set form, and index look-ups either ask for one id at a time
 * or walk the rows. A counter in the view shows which way was taken. View ids and listener
 * notification are covered too.
 */
#include "Database/SoundDatabaseViewBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Quorvane {
namespace {

// A view over a fixed row list that keeps the base's defaults and records
// how often the single look-up runs.
class FixedView : public SoundDatabaseViewBase {
public:
    explicit FixedView(std::vector<std::int64_t> rows) : mRows(std::move(rows)) {}

    Object* GetSoundListObject() override { return nullptr; }
    int CountResults() override { return static_cast<int>(mRows.size()); }
    void ReadRecords(google::protobuf::RepeatedPtrField<Record>* records, int, int) override { records->Clear(); }
    int GetIndexOfRowID(std::int64_t rowId) override
    {
        ++singleLookUps;
        // Finds the first position, so id 10 in {30, 10, 20, 10, 50} gives 1 and not 3.
        const auto it = std::find(mRows.begin(), mRows.end(), rowId);
        return it == mRows.end() ? -1 : static_cast<int>(it - mRows.begin());
    }
    using SoundDatabaseViewBase::GetIndexOfRowID;
    using SoundDatabaseViewBase::GetRowIDOfIndex;
    void GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds) override
    {
        std::vector<std::int64_t> ids;
        GetRowIDOfIndex(indexes, ids);
        for (std::int64_t id : ids)
            rowIds.Add(id);
    }
    void GetRowIDOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds) override
    {
        // Walks the rows and not the set, so ids come out in row order and indexes outside the
        // list are ignored.
        for (int i = 0; i < static_cast<int>(mRows.size()); ++i)
            if (indexes.Contains(i))
                rowIds.push_back(mRows[static_cast<size_t>(i)]);
    }
    SoundLibraryBase* GetSoundLibrary() override { return nullptr; }

    int singleLookUps = 0;

private:
    std::vector<std::int64_t> mRows;
};

TEST(SoundDatabaseViewBaseTest, SingleRowIdOfIndexAsksTheSetForm)
{
    FixedView view({30, 10, 20});
    EXPECT_EQ(view.GetRowIDOfIndex(0), 30);
    EXPECT_EQ(view.GetRowIDOfIndex(2), 20);
    // An index without a row leaves the set form's result empty, which the single form reports as
    // 0.
    EXPECT_EQ(view.GetRowIDOfIndex(3), 0);
    EXPECT_EQ(view.GetRowIDOfIndex(-1), 0);
}

TEST(SoundDatabaseViewBaseTest, AllRowIds)
{
    FixedView view({30, 10, 20});
    SparseSet<long> ids;
    view.GetAllRowIDs(ids);
    EXPECT_EQ(ids.Count(), 3);
    EXPECT_TRUE(ids.Contains(10) && ids.Contains(20) && ids.Contains(30));

    FixedView empty({});
    SparseSet<long> none;
    empty.GetAllRowIDs(none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(SoundDatabaseViewBaseTest, IndexesOfASmallSetAreLookedUpOneByOne)
{
    FixedView view({30, 10, 20, 10, 50});
    SparseSet<long> ids;
    ids.Add(10);
    ids.Add(50);
    ids.Add(99);
    SparseSet<int> indexes;
    view.GetIndexOfRowID(ids, indexes);
    // Three ids against five rows: one look-up for each id, including 99, which has no row and
    // adds no index.
    EXPECT_EQ(view.singleLookUps, 3);
    EXPECT_EQ(indexes.Count(), 2);
    EXPECT_TRUE(indexes.Contains(1) && indexes.Contains(4));
}

TEST(SoundDatabaseViewBaseTest, ASetLargerThanTheViewWalksTheRowsOnce)
{
    FixedView view({30, 10, 20, 10, 50});
    SparseSet<long> ids;
    // Looking up this many ids singly would not finish in any useful time, so the base has to go
    // by the rows.
    ids.AddRange(0, 1'000'000'000'000L); // far more ids than rows
    SparseSet<int> indexes;
    view.GetIndexOfRowID(ids, indexes);
    EXPECT_EQ(view.singleLookUps, 0);
    // The first position of a repeated row id only, as the single look-up gives.
    EXPECT_EQ(indexes.Count(), 4);
    EXPECT_FALSE(indexes.Contains(3));

    SparseSet<long> some;
    some.AddRange(15, 1'000'000);
    SparseSet<int> found;
    view.GetIndexOfRowID(some, found);
    // Ids 30, 20 and 50 fall in the range, at positions 0, 2 and 4; both rows with id 10 lie below
    // it.
    EXPECT_EQ(found.Count(), 3);
    EXPECT_TRUE(found.Contains(0) && found.Contains(2) && found.Contains(4));
}

TEST(SoundDatabaseViewBaseTest, IdsComeFromACounterAndAreNeverReused)
{
    std::uint64_t previous = 0;
    for (int i = 0; i < 3; ++i) {
        // Each view is destroyed before the next one is made, so the ids must grow even when a new
        // view takes over the old one's storage.
        FixedView view({});
        EXPECT_GT(view.GetViewId(), previous);
        previous = view.GetViewId();
    }
}

class CountingListener : public SoundDatabaseViewBase::Listener {
public:
    void ViewUpdated(SoundDatabaseViewBase* view) override
    {
        ++calls;
        last = view;
        // Removes itself in the middle of a round, so the notification has to cope with its
        // listener list changing under it.
        if (removeDuring)
            view->RemoveListener(this);
    }
    int calls = 0;
    SoundDatabaseViewBase* last = nullptr;
    bool removeDuring = false;
};

TEST(SoundDatabaseViewBaseTest, NotificationReachesEveryListenerOnce)
{
    FixedView view({});
    CountingListener a, b;
    b.removeDuring = true;
    view.AddListener(&a);
    view.AddListener(&a);
    view.AddListener(&b);
    view.NotifyViewUpdated();
    view.NotifyViewUpdated();
    // Added twice but called once per round, so two rounds give two calls. The other listener left
    // during the first round and gets one.
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(a.last, &view);
    EXPECT_EQ(b.calls, 1);
}

} // namespace
} // namespace Quorvane
