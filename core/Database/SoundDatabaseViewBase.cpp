/*
 * Holds what views have in common: settings, page cache, listener calls and conversions between
 * indexes and row ids, built on methods that a derived view overrides. A setter stores its value
 * under mRowMutex, then resets the cache and calls the matching hook without that lock. The cache
 * pointer has a mutex of its own.
 */
#include "Database/SoundDatabaseViewBase.h"

#include "Database/SoundDatabaseViewBaseCache.h"

#include <atomic>
#include <unordered_set>

namespace Quorvane {
namespace {

// Relaxed order is enough, because the counter has to give distinct numbers and orders no other
// memory.
std::atomic<std::uint64_t> sNextViewId{1};

} // namespace

SoundDatabaseViewBase::SoundDatabaseViewBase()
    : mViewId(sNextViewId.fetch_add(1, std::memory_order_relaxed))
{
}

SoundDatabaseViewBase::~SoundDatabaseViewBase()
{
    // Does nothing if a derived destructor has already deleted the cache.
    DeleteCache();
}

std::int64_t SoundDatabaseViewBase::GetRowIDOfIndex(int index)
{
    SparseSet<int> indexes;
    if (index >= 0)
        indexes.Add(index);
    SparseSet<long> rowIds;
    GetRowIDOfIndex(indexes, rowIds);
    // A negative index leaves the request empty. A result without exactly one id becomes 0,
    // meaning no row.
    if (rowIds.Count() != 1)
        return 0;
    return rowIds.GetRange(0).first;
}

void SoundDatabaseViewBase::GetIndexOfRowID(const SparseSet<long>& rowIds, SparseSet<int>& indexes)
{
    if (rowIds.IsEmpty())
        return;
    const int count = CountResults();
    // Picks the cheaper way: 3 ids in a view of 100 rows take three lookups, while 500 ids go to
    // the single walk below.
    if (rowIds.Count() <= count) {
        for (std::size_t r = 0; r < rowIds.GetRangeCount(); ++r) {
            const auto range = rowIds.GetRange(static_cast<std::int64_t>(r));
            for (long id = range.first; id < range.second; ++id) {
                const int index = GetIndexOfRowID(id);
                if (index >= 0)
                    indexes.Add(index);
            }
        }
        return;
    }
    // A set larger than the view: one walk over the view's rows.
    if (count <= 0)
        return;
    SparseSet<int> all;
    all.AddRange(0, count);
    std::vector<std::int64_t> viewRows;
    GetRowIDOfIndex(all, viewRows);
    // Keeps the first index of a row id that the view holds twice, the same answer as a lookup
    // that returns the first match.
    std::unordered_set<std::int64_t> seen;
    for (std::size_t i = 0; i < viewRows.size(); ++i) {
        const std::int64_t id = viewRows[i];
        if (rowIds.Contains(static_cast<long>(id)) && seen.insert(id).second)
            indexes.Add(static_cast<int>(i));
    }
}

void SoundDatabaseViewBase::GetAllRowIDs(SparseSet<long>& rowIds)
{
    const int count = CountResults();
    SparseSet<int> indexes;
    if (count > 0)
        indexes.AddRange(0, count);
    GetRowIDOfIndex(indexes, rowIds);
}

void SoundDatabaseViewBase::SetReadColumns(const ColumnList& columns)
{
    {
        std::lock_guard lock(mRowMutex);
        if (&columns != &mReadColumns)
            mReadColumns = columns;
    }
    // Cached pages may hold records read with the old columns, so they go before the hook can
    // notify listeners.
    ResetCache();
    ReadColumnsChanged();
}

void SoundDatabaseViewBase::SetSortCondition(const SortCondition& condition)
{
    {
        std::lock_guard lock(mRowMutex);
        if (&condition != &mSortCondition)
            mSortCondition = condition;
    }
    ResetCache();
    SortConditionChanged();
}

void SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& condition)
{
    {
        std::lock_guard lock(mRowMutex);
        if (&condition != &mSearchCondition)
            mSearchCondition = condition;
    }
    ResetCache();
    SearchConditionChanged();
}

SoundDatabaseViewBase::ColumnList SoundDatabaseViewBase::GetReadColumns() const
{
    std::lock_guard lock(mRowMutex);
    return mReadColumns;
}

SoundDatabaseViewBase::SortCondition SoundDatabaseViewBase::GetSortCondition() const
{
    std::lock_guard lock(mRowMutex);
    return mSortCondition;
}

SoundDatabaseViewBase::SearchCondition SoundDatabaseViewBase::GetSearchCondition() const
{
    std::lock_guard lock(mRowMutex);
    return mSearchCondition;
}

void SoundDatabaseViewBase::NotifyViewUpdated()
{
    ResetCache();
    mListeners.Call(&Listener::ViewUpdated, this);
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::CreateCache(int pageSize, int bufferCount)
{
    std::lock_guard lock(mCacheMutex);
    // An existing cache is reset and not replaced, so pointers handed out earlier stay valid.
    if (mCache)
        mCache->Reset(pageSize, bufferCount);
    else
        mCache = std::make_unique<Cache>(GetSoundLibrary(), this, pageSize, bufferCount);
    return mCache.get();
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::GetCache() const
{
    std::lock_guard lock(mCacheMutex);
    return mCache.get();
}

void SoundDatabaseViewBase::DeleteCache()
{
    // Declared outside the block so that the cache is destroyed after the mutex is released; its
    // destructor could otherwise deadlock by calling a method that locks it.
    std::unique_ptr<Cache> cache;
    {
        std::lock_guard lock(mCacheMutex);
        cache = std::move(mCache);
    }
}

std::unique_ptr<SoundDatabaseViewBase::Cache> SoundDatabaseViewBase::ReleaseCache(Cache* cache)
{
    std::lock_guard lock(mCacheMutex);
    // Ownership is handed over just to a caller that names the current cache; others get null and
    // the cache stays.
    if (cache == nullptr || mCache.get() != cache)
        return nullptr;
    return std::move(mCache);
}

void SoundDatabaseViewBase::ResetCache()
{
    std::lock_guard lock(mCacheMutex);
    if (mCache)
        mCache->Reset(mCache->GetPageSize(), mCache->GetBufferCount());
}

} // namespace Quorvane
