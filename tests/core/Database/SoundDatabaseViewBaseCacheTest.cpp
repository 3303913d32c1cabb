/*
 * Tests the page cache of a database view by reading records through it and watching which pages
 * get loaded. A GetRecord call, or the cache's own prefetch thread, ends in ReadRecords of a
 * scripted view, which logs the page and wakes waiting tests. Reports of change come from a
 * scripted library or from the view itself and must empty the cache at once. Since loads happen on
 * two threads, the tests wait for a number of loads before they compare the log or take the next
 * step. The last test pages a real database view instead.
 */
#include "Database/SoundDatabaseViewBaseCache.h"

#include "Database/SoundDatabaseView.h"
#include "FailingSoundLibrary.h"
#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

using Record = SoundDatabaseViewBase::Record;
using Cache = SoundDatabaseViewBase::Cache;

// Lets a test raise the library's notifications by hand. The tests check the cache right after the
// call, so they rely on the listeners having run by the time it returns.
class NotifyingLibrary : public FailingSoundLibrary {
public:
    void Tell(void (Listener::*slot)(SoundLibraryBase*, const SparseSet<long>&))
    {
        // One id is enough: the cache is expected to drop its pages whichever sounds are named.
        SparseSet<long> ids;
        ids.Add(1);
        NotifyListeners(slot, ids);
    }
    void TellDeleted() { NotifyListeners(&Listener::SoundLibraryDeleted); }
};

// A view of `rows` rows whose record at index i has id 1000 + i. It logs the
// page starts it is asked for, so tests see the order of loads.
class PagedView : public SoundDatabaseViewBase {
public:
    PagedView(int rows, int pageSize, SoundLibraryBase* library = nullptr)
        : mRows(rows), mPageSize(pageSize), mLibrary(library)
    {
    }
    // The cache has to end here, not in the base's destructor: a prefetch still running calls the
    // virtual ReadRecords and uses the members below, which would be gone by then.
    ~PagedView() override { DeleteCache(); }

    Object* GetSoundListObject() override { return nullptr; }
    int CountResults() override
    {
        ++mCounts;
        return mRows.load();
    }
    void ReadRecords(google::protobuf::RepeatedPtrField<Record>* records, int count, int start) override
    {
        // Throws before the log entry is made, so failed loads don't count in mLoads.
        if (mFailing.load())
            throw std::runtime_error("the table is gone");
        records->Clear();
        // mShortBy cuts the page but leaves CountResults alone. With 30 rows, pages of 10 and
        // mShortBy 5, the page from 10 ends at min(15, 30) and holds ids 1010 to 1014.
        const int end = std::min(start + count - mShortBy.load(), mRows.load());
        for (int i = start; i < end; ++i)
            records->Add()->set_id(1000 + i);
        // Logged after the records are filled, so an entry means the read is done, though the
        // cache may not have stored the page yet.
        std::lock_guard lock(mMutex);
        // Row 40 with pages of 20 is logged as page 2. This holds while the cache uses the page
        // size given to the view.
        mLoads.push_back(start / mPageSize);
        mLoaded.notify_all();
    }
    int GetIndexOfRowID(std::int64_t) override { return -1; }
    void GetRowIDOfIndex(const SparseSet<int>&, SparseSet<long>&) override {}
    void GetRowIDOfIndex(const SparseSet<int>&, std::vector<std::int64_t>&) override {}
    SoundLibraryBase* GetSoundLibrary() override { return mLibrary; }

    // Waits (a generous while) until `count` pages were loaded in all.
    std::vector<int> WaitForLoads(std::size_t count)
    {
        std::unique_lock lock(mMutex);
        // Returns as soon as the count is reached. On a timeout it hands back the shorter log, so
        // the caller's comparison fails instead of the test hanging.
        mLoaded.wait_for(lock, std::chrono::seconds(10), [&] { return mLoads.size() >= count; });
        return mLoads;
    }
    // The loads after a quiet spell long enough for several prefetch steps.
    std::vector<int> LoadsWhenQuiet()
    {
        // That no further load comes can't be waited for on the condition, so this just gives the
        // thread time to make one.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::lock_guard lock(mMutex);
        return mLoads;
    }

    // Atomic because a test changes these while the prefetch thread may be reading them.
    std::atomic<int> mRows;
    std::atomic<int> mCounts{0};
    std::atomic<int> mShortBy{0};
    std::atomic<bool> mFailing{false};

private:
    const int mPageSize;
    SoundLibraryBase* const mLibrary;
    std::mutex mMutex;
    std::condition_variable mLoaded;
    std::vector<int> mLoads;
};

std::int64_t IdAt(Cache& cache, int index)
{
    const std::shared_ptr<const Record> record = cache.GetRecord(index);
    // The ids start at 1000, so -1 can't be mistaken for a record.
    return record ? record->id() : -1;
}

TEST(SoundDatabaseViewBaseCacheTest, PrefetchesAheadThenBehindThenIdles)
{
    PagedView view(150, 20);
    Cache* cache = view.CreateCache(20, 10);
    EXPECT_EQ(cache->GetCurrentPage(), -1);
    EXPECT_EQ(cache->GetCachedResultCount(), 150);

    EXPECT_EQ(IdAt(*cache, 45), 1045);
    EXPECT_EQ(cache->GetCurrentPage(), 2);
    // Index 45 is on page 2 (45 / 20). Four pages follow in reading direction, then the two before
    // it. Page 7 exists but lies beyond the four, so it stays unloaded although three of the ten
    // buffers are free.
    EXPECT_EQ(view.WaitForLoads(7), (std::vector<int>{2, 3, 4, 5, 6, 1, 0}));
    EXPECT_EQ(view.LoadsWhenQuiet().size(), 7u);
    EXPECT_EQ(cache->GetCachedPages(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Counted once since the reset.
    EXPECT_EQ(view.mCounts.load(), 1);
}

TEST(SoundDatabaseViewBaseCacheTest, DirectionFollowsTheReader)
{
    PagedView view(400, 20);
    Cache* cache = view.CreateCache(20, 10);

    EXPECT_EQ(IdAt(*cache, 245), 1245);
    view.WaitForLoads(8);  // 12..16 ahead, 11..9 behind
    ASSERT_EQ(view.LoadsWhenQuiet(), (std::vector<int>{12, 13, 14, 15, 16, 11, 10, 9}));

    // Index 265 is on page 13, which is loaded already. The read itself loads nothing; the window
    // of four pages ahead just moves on to 17.
    EXPECT_EQ(IdAt(*cache, 265), 1265);
    EXPECT_EQ(cache->GetDirection(), 1);
    view.WaitForLoads(9);
    ASSERT_EQ(view.LoadsWhenQuiet().back(), 17);

    // Backwards: the thread now fills the pages toward the start first.
    EXPECT_EQ(IdAt(*cache, 150), 1150);
    EXPECT_EQ(cache->GetDirection(), -1);
    EXPECT_EQ(cache->GetCurrentPage(), 7);
    // The first nine loads are skipped. Page 7 is the read itself, 6 to 3 lie ahead of a backward
    // reader, and 8 is the one page behind it not loaded before.
    const std::vector<int> loads = view.WaitForLoads(15);
    EXPECT_EQ(std::vector<int>(loads.begin() + 9, loads.end()), (std::vector<int>{7, 6, 5, 4, 3, 8}));
}

TEST(SoundDatabaseViewBaseCacheTest, TheCurrentPageIsNeverEvicted)
{
    // Four buffers of one record: the thread loads one page ahead.
    PagedView view(20, 1);
    Cache* cache = view.CreateCache(1, 4);
    EXPECT_EQ(IdAt(*cache, 10), 1010);
    // Without this wait the jump to 12 could come before the thread has loaded 11, and both the
    // log and the buffers would differ.
    view.WaitForLoads(2);
    EXPECT_EQ(IdAt(*cache, 12), 1012);
    ASSERT_EQ(view.WaitForLoads(4), (std::vector<int>{10, 11, 12, 13}));

    // Page 10 sits in the buffer the next load would take.
    ASSERT_EQ(cache->GetBufferOfPage(10), 0);
    // Going from 12 back to 10 turns the direction, so the thread wants page 9. Buffer 0 is next
    // in turn but holds the page just read, so buffer 1 is taken and page 11 goes.
    EXPECT_EQ(IdAt(*cache, 10), 1010);
    view.WaitForLoads(5);
    EXPECT_EQ(view.LoadsWhenQuiet(), (std::vector<int>{10, 11, 12, 13, 9}));
    EXPECT_EQ(cache->GetBufferOfPage(10), 0);
    EXPECT_EQ(cache->GetBufferOfPage(9), 1);
    EXPECT_EQ(cache->GetBufferOfPage(11), -1);
}

TEST(SoundDatabaseViewBaseCacheTest, AnswersNullWhereThereIsNoRecord)
{
    PagedView view(30, 10);
    Cache* cache = view.CreateCache(10, 2);
    EXPECT_EQ(cache->GetRecord(-1), nullptr);
    EXPECT_EQ(cache->GetRecord(30), nullptr);
    EXPECT_EQ(IdAt(*cache, 29), 1029);

    // The view shrank under the cache: a short page.
    view.mShortBy = 5;
    // The reset is needed to have the pages read again, now five records short. Index 15 is then
    // within the count of 30 but past the end of its page.
    view.NotifyViewUpdated();
    EXPECT_EQ(IdAt(*cache, 14), 1014);
    EXPECT_EQ(cache->GetRecord(15), nullptr);

    view.mFailing = true;
    view.NotifyViewUpdated();
    // A failing load reaches the reader as null, not as an exception.
    EXPECT_EQ(cache->GetRecord(3), nullptr);
    view.mFailing = false;
    // No reset in between: a failed load isn't remembered, so the next read tries again.
    EXPECT_EQ(IdAt(*cache, 3), 1003);
}

TEST(SoundDatabaseViewBaseCacheTest, ChangesEmptyEveryPage)
{
    // Declared before the view, so it outlives the view, which holds a pointer to it.
    NotifyingLibrary library;
    PagedView view(100, 10, &library);
    Cache* cache = view.CreateCache(10, 4);

    using Slot = void (SoundLibraryBase::Listener::*)(SoundLibraryBase*, const SparseSet<long>&);
    const Slot slots[] = {&SoundLibraryBase::Listener::SoundsAdded, &SoundLibraryBase::Listener::SoundsRemoved,
                          &SoundLibraryBase::Listener::SoundsChanged};
    int rows = 100;
    for (Slot slot : slots) {
        EXPECT_EQ(IdAt(*cache, 55), 1055);
        ASSERT_FALSE(cache->GetCachedPages().empty());
        // One row fewer in each round (99, 98, 97) shows that the rows are counted anew and not
        // just the pages dropped.
        view.mRows = --rows;
        library.Tell(slot);
        EXPECT_TRUE(cache->GetCachedPages().empty());
        EXPECT_EQ(cache->GetCurrentPage(), -1);
        EXPECT_EQ(cache->GetCachedResultCount(), rows);
    }

    // The view's own changes, keeping the sizes.
    EXPECT_EQ(IdAt(*cache, 55), 1055);
    view.SetSortCondition(SoundDatabaseViewBase::SortCondition());
    EXPECT_TRUE(cache->GetCachedPages().empty());
    EXPECT_EQ(IdAt(*cache, 55), 1055);
    view.SetReadColumns(SoundDatabaseViewBase::ColumnList());
    EXPECT_TRUE(cache->GetCachedPages().empty());
    EXPECT_EQ(cache->GetPageSize(), 10);
    EXPECT_EQ(cache->GetBufferCount(), 4);

    // A second CreateCache resets the same cache to new sizes.
    EXPECT_EQ(view.CreateCache(5, 3), cache);
    EXPECT_EQ(cache->GetPageSize(), 5);
    EXPECT_EQ(cache->GetBufferCount(), 3);
}

TEST(SoundDatabaseViewBaseCacheTest, AHeldRecordOutlivesResetsAndLoads)
{
    NotifyingLibrary library;
    PagedView view(1000, 10, &library);
    Cache* cache = view.CreateCache(10, 2);
    // The pointer shares ownership, so the record must stay intact when its buffer is emptied or
    // filled with another page.
    const std::shared_ptr<const Record> held = cache->GetRecord(45);
    ASSERT_NE(held, nullptr);

    std::atomic<bool> done{false};
    std::thread resetter([&] {
        while (!done.load())
            library.Tell(&SoundLibraryBase::Listener::SoundsChanged);
    });
    for (int i = 0; i < 200; ++i) {
        // Steps of 37 jump three or four pages at a time, so two buffers are refilled constantly
        // while the other thread resets them.
        const std::shared_ptr<const Record> record = cache->GetRecord((i * 37) % 1000);
        // Null is accepted, as a reset may cut in on a load, but a record of another index is not.
        if (record) {
            EXPECT_EQ(record->id(), 1000 + (i * 37) % 1000);
        }
    }
    // Must be set before the join, or the loop in the other thread wouldn't end.
    done = true;
    resetter.join();
    EXPECT_EQ(held->id(), 1045);
}

TEST(SoundDatabaseViewBaseCacheTest, PrefetchStopsAfterAFailureUntilTheNextReset)
{
    PagedView view(200, 10);
    Cache* cache = view.CreateCache(10, 10);
    EXPECT_EQ(IdAt(*cache, 0), 1000);
    view.mFailing = true;
    // The thread's next load fails and ends its loop.
    EXPECT_EQ(IdAt(*cache, 105), -1);
    const std::size_t before = view.LoadsWhenQuiet().size();
    view.mFailing = false;
    // Loading would work again by now, but the thread has ended its loop and doesn't try by
    // itself.
    EXPECT_EQ(view.LoadsWhenQuiet().size(), before);

    view.NotifyViewUpdated();
    EXPECT_EQ(IdAt(*cache, 105), 1105);
    // One of the three new loads is the read's own, so at least two must come from the restarted
    // thread.
    EXPECT_GT(view.WaitForLoads(before + 3).size(), before + 2);
}

TEST(SoundDatabaseViewBaseCacheTest, TheLibrarysDeletionDeletesTheCache)
{
    NotifyingLibrary library;
    PagedView view(50, 10, &library);
    Cache* cache = view.CreateCache(10, 4);
    EXPECT_EQ(IdAt(*cache, 12), 1012);
    // From here on the local cache pointer dangles and must not be used.
    library.TellDeleted();
    EXPECT_EQ(view.GetCache(), nullptr);
    // Nothing of the deleted cache is called again.
    library.Tell(&SoundLibraryBase::Listener::SoundsChanged);
    view.NotifyViewUpdated();
    EXPECT_NE(view.CreateCache(10, 4), nullptr);
}

TEST(SoundDatabaseViewBaseCacheTest, PagesTheInstrumentsOwnView)
{
    OpenSoundDatabase table;
    NotifyingLibrary library;
    for (int i = 0; i < 45; ++i)
        table.Add(1, "Sound " + std::to_string(100 + i), "Bank", static_cast<std::uint8_t>(i));
    SoundDatabaseViewBase::ColumnList columns;
    columns.Add(ZarnProtocolMessage::SoundDatabase::COLUMN_ID);
    columns.Add(ZarnProtocolMessage::SoundDatabase::COLUMN_NAME);
    SoundDatabaseViewBase::SortCondition byName;
    byName.add_sort_key_order()->set_key(SoundDatabaseViewBase::SortCondition::KEY_NAME);
    SoundDatabaseView view(&table.Database(), &library, nullptr, columns, byName,
                           SoundDatabaseViewBase::SearchCondition());
    Cache* cache = view.CreateCache(20, 10);
    EXPECT_EQ(cache->GetCachedResultCount(), 45);
    const std::shared_ptr<const Record> record = cache->GetRecord(44);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->info().name(), "Sound 144");

    table.Add(1, "Sound 099", "Bank", 200);
    // The row was written straight to the table, so this notification is what tells the cache
    // about it.
    library.Tell(&SoundLibraryBase::Listener::SoundsAdded);
    EXPECT_EQ(cache->GetCachedResultCount(), 46);
    EXPECT_EQ(cache->GetRecord(0)->info().name(), "Sound 099");
}

} // namespace
} // namespace Quorvane
