#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "API/Client/DesktopSoundLibraryBase.h"

namespace Quorvane {
class Object;
}

namespace Quorvane::Desktop {

// A live, filtered and sorted list of rows of the instrument's sounds
// table, as a desktop program pages through it: the base of the client's
// remote view. Indexes are positions in the view (0-based), row ids the
// table's row ids. (The instrument's own base, Quorvane::SoundDatabaseViewBase,
// fills its page cache on a thread of its own; this one loads missing pages
// on the thread that asks for a record.)
class SoundDatabaseViewBase {
public:
    using Record = SoundLibraryBase::Record;
    using RecordList = SoundLibraryBase::RecordList;
    using ColumnList = SoundLibraryBase::ColumnList;
    using SortCondition = SoundLibraryBase::SortCondition;
    using SearchCondition = SoundLibraryBase::SearchCondition;

    class Cache;

    // Observer of a view; told on the thread that changed the view (the
    // client thread for the instrument's updates), with no lock held.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void ViewUpdated(SoundDatabaseViewBase* view) {}
    };

    SoundDatabaseViewBase() = default;
    SoundDatabaseViewBase(const ColumnList& readColumns, const SortCondition& sortCondition,
                          const SearchCondition& searchCondition);
    SoundDatabaseViewBase(const SoundDatabaseViewBase&) = delete;
    SoundDatabaseViewBase& operator=(const SoundDatabaseViewBase&) = delete;
    virtual ~SoundDatabaseViewBase();

    // ----- The interface, in its fixed order. -----
    virtual Object* GetSoundListObject() = 0;
    virtual int CountResults() = 0;
    // The caller's list then holds the records of up to `limit` rows from
    // `offset` on, in view order.
    virtual void ReadRecords(RecordList* records, int limit, int offset) = 0;
    // Adds the position of every row id of the set (one lookup each).
    virtual void GetIndexOfRowID(const SparseSet<long>& rowIds, SparseSet<int>& indexes);
    // The row's position, or -1.
    virtual int GetIndexOfRowID(std::int64_t rowId) = 0;
    virtual void GetRowIDVectorOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds) = 0;
    virtual void GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds) = 0;
    // The row id at the position; 0 unless exactly one comes back.
    virtual std::int64_t GetRowIDOfIndex(int index);
    virtual void GetAllRowIDs(SparseSet<long>& rowIds);
    virtual SoundLibraryBase* GetSoundLibrary() = 0;
    virtual void ReadColumnsChanged() {}
    virtual void SortConditionChanged() {}
    virtual void SearchConditionChanged() {}

    // Store a copy, reset the cache (same sizes), then call the hook.
    void SetReadColumns(const ColumnList& columns);
    void SetSortCondition(const SortCondition& condition);
    void SetSearchCondition(const SearchCondition& condition);
    ColumnList GetReadColumns() const;
    SortCondition GetSortCondition() const;
    SearchCondition GetSearchCondition() const;

    // Resets the cache (same sizes), then tells every listener.
    void NotifyViewUpdated();

    // The view's page cache, made on first use; a later call resets it with
    // the new sizes. `pageSize` and `pageCount` are at least 1.
    Cache* CreateCache(int pageSize, int pageCount);
    Cache* GetCache() const;
    void DeleteCache();

    void AddListener(Listener* listener) { mListeners.Add(listener); }
    // Waits for a call of the listener running on another thread.
    void RemoveListener(Listener* listener) { mListeners.RemoveAndWait(listener); }

protected:
    mutable std::mutex mConditionMutex;
    ColumnList mReadColumns;
    SortCondition mSortCondition;
    SearchCondition mSearchCondition;

private:
    void ResetCache();

    mutable std::mutex mCacheMutex;
    std::unique_ptr<Cache> mCache;
    LockedListenerList<Listener> mListeners;
};

// Pages of records of one view, loaded on the thread that asks for a record:
// the page of the record and its neighbours, buffers reused in turn. Every
// change of the view and of the library's sounds empties it; the library's
// deletion makes the view delete it.
class SoundDatabaseViewBase::Cache : public SoundLibraryBase::Listener {
public:
    Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int pageSize, int pageCount);
    ~Cache() override;

    // Forgets every page and the count and takes the new sizes.
    void Reset(int pageSize, int pageCount);
    // The view's count, asked once after each reset.
    int GetCachedResultCount();
    // The record at the position, or null (outside the view, a short page).
    // The record stays valid while the caller holds it.
    std::shared_ptr<const Record> GetRecord(int index);

    int GetPageSize() const;
    int GetPageCount() const;
    // The pages held now, ascending.
    std::vector<int> GetCachedPages() const;

    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundLibraryDeleted(SoundLibraryBase* library) override;

private:
    int CountLocked();
    // Loads the page unless it is held; false when there is no such page.
    bool HoldPageLocked(int page);

    SoundLibraryBase* mLibrary;
    SoundDatabaseViewBase* const mView;

    mutable std::mutex mMutex;
    int mPageSize = 1;
    int mPageCount = 1;
    int mCachedCount = -1;
    // Page number to its records; at most mPageCount pages.
    std::map<int, std::shared_ptr<RecordList>> mPages;
    // Pages in the order they were loaded, the oldest first.
    std::vector<int> mLoadOrder;
};

} // namespace Quorvane::Desktop
