#pragma once

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "Database/SparseSet.h"
#include "Parameter/Descriptors/LockedListenerList.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane {

class Object;
class SoundLibraryBase;

// A live, filtered and sorted list of rows of the sounds table, as browsers
// page through it. The instrument's own view and the desktop client's remote
// proxy implement this interface; the order of the virtual operations is part
// of the shared design.
//
// Indexes are positions in the view (0-based), row ids the table's row ids.
// Every operation may be called from any thread but the audio threads; the
// query operations may raise the database library's exceptions.
class SoundDatabaseViewBase {
public:
    using Record = ZarnProtocolMessage::SoundDatabase::Record;
    using SortCondition = ZarnProtocolMessage::SoundDatabase::SortCondition;
    using SearchCondition = ZarnProtocolMessage::SoundDatabase::SearchCondition;
    using ColumnList = google::protobuf::RepeatedField<std::int32_t>;

    class Cache;

    // Observer of a view. Called on the thread that changed the view, with no
    // lock of the view held; a listener may remove itself meanwhile.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The view's result may have changed.
        virtual void ViewUpdated(SoundDatabaseViewBase* view) {}
    };

    SoundDatabaseViewBase();
    SoundDatabaseViewBase(const SoundDatabaseViewBase&) = delete;
    SoundDatabaseViewBase& operator=(const SoundDatabaseViewBase&) = delete;
    virtual ~SoundDatabaseViewBase();

    // The sound-list object whose items the view lists, or null.
    virtual Object* GetSoundListObject() = 0;
    virtual int CountResults() = 0;
    // Empties `records`, then appends the records of up to `count` rows from
    // index `start` on, in view order.
    virtual void ReadRecords(google::protobuf::RepeatedPtrField<Record>* records, int count, int start) = 0;
    // The first index of the row id, or -1.
    virtual int GetIndexOfRowID(std::int64_t rowId) = 0;
    // The row id at the index, or 0 when the index is outside the view.
    virtual std::int64_t GetRowIDOfIndex(int index);
    // Adds to `indexes` the first index of every row id of the set that is in
    // the view.
    virtual void GetIndexOfRowID(const SparseSet<long>& rowIds, SparseSet<int>& indexes);
    // Adds to `rowIds` the row id of every index of the set inside the view.
    virtual void GetRowIDOfIndex(const SparseSet<int>& indexes, SparseSet<long>& rowIds) = 0;
    // Appends the row ids of the indexes of the set inside the view, in
    // ascending index order.
    virtual void GetRowIDOfIndex(const SparseSet<int>& indexes, std::vector<std::int64_t>& rowIds) = 0;
    // Adds every row id of the view.
    virtual void GetAllRowIDs(SparseSet<long>& rowIds);
    virtual SoundLibraryBase* GetSoundLibrary() = 0;
    // Called after the read columns, the sort condition or the search
    // condition was replaced, on the thread that replaced them.
    virtual void ReadColumnsChanged() {}
    virtual void SortConditionChanged() {}
    virtual void SearchConditionChanged() {}

    // Replace the view's columns or conditions (copies), reset the cache,
    // then call the matching ...Changed. Readers take copies under the row
    // mutex (see GetReadColumns).
    void SetReadColumns(const ColumnList& columns);
    void SetSortCondition(const SortCondition& condition);
    void SetSearchCondition(const SearchCondition& condition);

    // Copies of the current columns and conditions.
    ColumnList GetReadColumns() const;
    SortCondition GetSortCondition() const;
    SearchCondition GetSearchCondition() const;

    // Resets the cache, then tells every listener ViewUpdated.
    void NotifyViewUpdated();

    // The view's page cache, made on first use (a page browser uses 20
    // records a page and 10 pages); a later call resets it with the new
    // sizes. The view owns it. `pageSize` is at least 1.
    Cache* CreateCache(int pageSize, int bufferCount);
    // The cache, or null.
    Cache* GetCache() const;
    // Registers a listener once; null is ignored.
    void AddListener(Listener* listener) { mListeners.Add(listener); }
    // A listener removed during a notification is not called again.
    void RemoveListener(Listener* listener) { mListeners.Remove(listener); }

    // The view's id for remote clients: issued by a process-wide counter from
    // 1 on, never reused while the program runs.
    std::uint64_t GetViewId() const { return mViewId; }

protected:
    // Destroys the cache, whose thread reads through the view's operations:
    // a derived view calls it first in its destructor.
    void DeleteCache();

    // Guards the columns and conditions and, in derived views, everything
    // built from them and the rows. Never held while listeners run.
    mutable std::mutex mRowMutex;
    // Guarded by mRowMutex.
    ColumnList mReadColumns;
    SortCondition mSortCondition;
    SearchCondition mSearchCondition;

private:
    friend class Cache;
    // Hands the cache over to the caller when it is this view's.
    std::unique_ptr<Cache> ReleaseCache(Cache* cache);
    // Resets the cache with its own sizes, if there is one.
    void ResetCache();

    const std::uint64_t mViewId;
    // Guards the cache pointer; held while the cache resets, never by the
    // cache's own thread.
    mutable std::mutex mCacheMutex;
    std::unique_ptr<Cache> mCache;
    LockedListenerList<Listener> mListeners;
};

} // namespace Quorvane
