/*
 * Pages through a filtered and sorted list of sound rows and keeps recently loaded pages in a
 * cache. A change of the columns, sort or search condition, or an update notice, empties the cache
 * before the hook or the listeners run. The cache calls back into the view for the count and the
 * records, and listens to the library so that changed sounds empty it too. The view's mCacheMutex
 * is taken before the cache's own mMutex.
 */
#include "API/Client/DesktopSoundDatabaseViewBase.h"

#include <algorithm>


namespace Quorvane::Desktop {

// ----- The view's base. -----

SoundDatabaseViewBase::SoundDatabaseViewBase(const ColumnList& readColumns, const SortCondition& sortCondition,
                                             const SearchCondition& searchCondition)
    : mReadColumns(readColumns)
    , mSortCondition(sortCondition)
    , mSearchCondition(searchCondition)
{
}

SoundDatabaseViewBase::~SoundDatabaseViewBase()
{
    DeleteCache();
}

// Ranges are half-open: a range from 5 to 7 looks up ids 5 and 6. Rows that are not in the view
// give a negative index and are left out; the output set is added to, not emptied.
void SoundDatabaseViewBase::GetIndexOfRowID(const SparseSet<long>& rowIds, SparseSet<int>& indexes)
{
    for (std::size_t r = 0; r < rowIds.GetRangeCount(); ++r) {
        const auto range = rowIds.GetRange(static_cast<std::int64_t>(r));
        for (long id = range.first; id < range.second; ++id) {
            const int index = GetIndexOfRowID(static_cast<std::int64_t>(id));
            if (index >= 0)
                indexes.AddRange(index, index + 1);
        }
    }
}

std::int64_t SoundDatabaseViewBase::GetRowIDOfIndex(int index)
{
    SparseSet<int> indexes;
    if (index >= 0)
        indexes.AddRange(index, index + 1);
    SparseSet<long> rowIds;
    GetRowIDOfIndex(indexes, rowIds);
    if (rowIds.Count() != 1)
        return 0;
    return rowIds.GetRange(0).first;
}

void SoundDatabaseViewBase::GetAllRowIDs(SparseSet<long>& rowIds)
{
    const int count = CountResults();
    if (count <= 0)
        return;
    SparseSet<int> indexes;
    indexes.AddRange(0, count);
    GetRowIDOfIndex(indexes, rowIds);
}

void SoundDatabaseViewBase::SetReadColumns(const ColumnList& columns)
{
    {
        std::lock_guard<std::mutex> lock(mConditionMutex);
        if (&columns != &mReadColumns)
            mReadColumns = columns;
    }
    // The condition lock is released by now, so the hook can call the getters, which take the same
    // non-recursive mutex. The reset comes first so that a hook reading records does not meet
    // pages with the old columns.
    ResetCache();
    ReadColumnsChanged();
}

void SoundDatabaseViewBase::SetSortCondition(const SortCondition& condition)
{
    {
        std::lock_guard<std::mutex> lock(mConditionMutex);
        if (&condition != &mSortCondition)
            mSortCondition = condition;
    }
    ResetCache();
    SortConditionChanged();
}

void SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& condition)
{
    {
        std::lock_guard<std::mutex> lock(mConditionMutex);
        if (&condition != &mSearchCondition)
            mSearchCondition = condition;
    }
    ResetCache();
    SearchConditionChanged();
}

SoundDatabaseViewBase::ColumnList SoundDatabaseViewBase::GetReadColumns() const
{
    std::lock_guard<std::mutex> lock(mConditionMutex);
    return mReadColumns;
}

SoundDatabaseViewBase::SortCondition SoundDatabaseViewBase::GetSortCondition() const
{
    std::lock_guard<std::mutex> lock(mConditionMutex);
    return mSortCondition;
}

SoundDatabaseViewBase::SearchCondition SoundDatabaseViewBase::GetSearchCondition() const
{
    std::lock_guard<std::mutex> lock(mConditionMutex);
    return mSearchCondition;
}

void SoundDatabaseViewBase::NotifyViewUpdated()
{
    ResetCache();
    mListeners.Call(&Listener::ViewUpdated, this);
}

// An existing cache is reset in place, so pointers handed out earlier stay valid until
// DeleteCache.
SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::CreateCache(int pageSize, int pageCount)
{
    std::lock_guard<std::mutex> lock(mCacheMutex);
    if (mCache)
        mCache->Reset(pageSize, pageCount);
    else
        mCache = std::make_unique<Cache>(GetSoundLibrary(), this, pageSize, pageCount);
    return mCache.get();
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::GetCache() const
{
    std::lock_guard<std::mutex> lock(mCacheMutex);
    return mCache.get();
}

void SoundDatabaseViewBase::DeleteCache()
{
    // Moved out under the lock but destroyed after it: the cache's destructor waits in
    // RemoveListener for a library call running on another thread, and that call may itself need
    // mCacheMutex through DeleteCache.
    std::unique_ptr<Cache> cache;
    {
        std::lock_guard<std::mutex> lock(mCacheMutex);
        cache = std::move(mCache);
    }
}

void SoundDatabaseViewBase::ResetCache()
{
    std::lock_guard<std::mutex> lock(mCacheMutex);
    if (mCache)
        mCache->Reset(mCache->GetPageSize(), mCache->GetPageCount());
}

// ----- The page cache. -----

SoundDatabaseViewBase::Cache::Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int pageSize,
                                    int pageCount)
    : mLibrary(library)
    , mView(view)
    , mPageSize(std::max(1, pageSize))
    , mPageCount(std::max(1, pageCount))
{
    if (mLibrary != nullptr)
        mLibrary->AddListener(this);
}

SoundDatabaseViewBase::Cache::~Cache()
{
    if (mLibrary != nullptr)
        mLibrary->RemoveListener(this);
}

void SoundDatabaseViewBase::Cache::Reset(int pageSize, int pageCount)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPageSize = std::max(1, pageSize);
    mPageCount = std::max(1, pageCount);
    // -1 marks the count as unknown; 0 is a real count, so an empty view is not asked again.
    mCachedCount = -1;
    mPages.clear();
    mLoadOrder.clear();
}

// The caller holds mMutex. CountResults, like ReadRecords in HoldPageLocked, runs under that lock,
// so a view's implementation must not call back into this cache on the same thread.
int SoundDatabaseViewBase::Cache::CountLocked()
{
    if (mCachedCount < 0)
        mCachedCount = std::max(0, mView->CountResults());
    return mCachedCount;
}

int SoundDatabaseViewBase::Cache::GetCachedResultCount()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return CountLocked();
}

bool SoundDatabaseViewBase::Cache::HoldPageLocked(int page)
{
    // Multiplied in 64 bits so that a large page number cannot overflow. With 120 rows and pages
    // of 50, page 2 starts at 100 and exists; page 3 would start at 150 and does not.
    if (page < 0 || static_cast<std::int64_t>(page) * mPageSize >= CountLocked())
        return false;
    // A held page keeps its place in mLoadOrder, so eviction goes by load time, not by last use.
    if (mPages.count(page) != 0)
        return true;
    // The oldest page makes room.
    while (static_cast<int>(mPages.size()) >= mPageCount && !mLoadOrder.empty()) {
        mPages.erase(mLoadOrder.front());
        mLoadOrder.erase(mLoadOrder.begin());
    }
    auto records = std::make_shared<RecordList>();
    mView->ReadRecords(records.get(), mPageSize, page * mPageSize);
    mPages[page] = std::move(records);
    mLoadOrder.push_back(page);
    return true;
}

std::shared_ptr<const SoundDatabaseViewBase::Record> SoundDatabaseViewBase::Cache::GetRecord(int index)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (index < 0 || index >= CountLocked())
        return nullptr;
    const int page = index / mPageSize;
    if (!HoldPageLocked(page))
        return nullptr;
    // A copy of the pointer, since loading a neighbour can evict this very page when it is the
    // oldest; the copy keeps its records alive.
    const std::shared_ptr<RecordList> records = mPages[page];
    // The neighbours too, as far as the buffers allow.
    if (mPageCount >= 3) {
        HoldPageLocked(page - 1);
        HoldPageLocked(page + 1);
    }
    // Index 120 with pages of 50 is page 2, offset 20. A page can hold fewer records than the
    // count promised, hence the check.
    const int offset = index - page * mPageSize;
    if (offset >= records->size())
        return nullptr;
    // Points at one record but shares ownership of the whole page, so the record outlives eviction
    // and Reset.
    return std::shared_ptr<const Record>(records, &records->Get(offset));
}

int SoundDatabaseViewBase::Cache::GetPageSize() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPageSize;
}

int SoundDatabaseViewBase::Cache::GetPageCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPageCount;
}

std::vector<int> SoundDatabaseViewBase::Cache::GetCachedPages() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<int> pages;
    for (const auto& [page, records] : mPages)
        pages.push_back(page);
    return pages;
}

// The ids are not used: under a sort and a filter, one sound can shift the rows of other pages, so
// the whole cache is emptied.
void SoundDatabaseViewBase::Cache::SoundsAdded(SoundLibraryBase*, const SparseSet<long>&)
{
    Reset(GetPageSize(), GetPageCount());
}

void SoundDatabaseViewBase::Cache::SoundsRemoved(SoundLibraryBase*, const SparseSet<long>&)
{
    Reset(GetPageSize(), GetPageCount());
}

void SoundDatabaseViewBase::Cache::SoundsChanged(SoundLibraryBase*, const SparseSet<long>&)
{
    Reset(GetPageSize(), GetPageCount());
}

void SoundDatabaseViewBase::Cache::SoundLibraryDeleted(SoundLibraryBase*)
{
    // The library is going: no removal from its list any more, and the view
    // lets its cache go (this object ends here).
    mLibrary = nullptr;
    mView->DeleteCache();
}

} // namespace Quorvane::Desktop
