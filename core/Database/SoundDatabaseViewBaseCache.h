#pragma once

#include "Database/SoundDatabaseViewBase.h"
#include "Database/SoundLibraryBase.h"
#include "System/Thread.h"

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane {

// Pages of records of one view kept in memory, so that a scrolling list can
// show any row at once; a "DB cache" thread fills pages ahead of the reader
// in the direction of scrolling (half the buffers ahead, the rest behind, one
// page every 100 ms) and then waits until the reader reaches another page.
//
// The view owns the cache (SoundDatabaseViewBase::CreateCache); every change
// of the view and every change of the library's sounds empties it. When the
// library is deleted the cache deletes itself after the view forgot it.
//
// GetRecord and GetCachedResultCount: the owner's thread. Notifications: any
// thread but the cache's own. The view's CountResults and ReadRecords run
// with the page mutex held, on the cache thread or the reader's.
class SoundDatabaseViewBase::Cache : public Thread, public SoundLibraryBase::Listener {
public:
    using RecordList = google::protobuf::RepeatedPtrField<Record>;

    static constexpr int kStopTimeoutMs = 5000;
    static constexpr int kIdleWaitMs = 1000;
    static constexpr int kPrefetchIntervalMs = 100;

    // Starts the thread (idle until the first GetRecord) and registers with
    // the library, which may be null. `pageSize` is at least 1.
    Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int pageSize, int bufferCount);
    ~Cache() override;

    // Stops the thread, forgets every page and the count, takes the new
    // sizes and starts the thread again.
    void Reset(int pageSize, int bufferCount);

    // The view's result count, asked once after each reset.
    int GetCachedResultCount();

    // The record at the view index, or null (outside the view, a page that
    // came back short because the view changed, a page that failed to load).
    // The record stays valid as long as the caller holds it, whatever the
    // cache does meanwhile.
    std::shared_ptr<const Record> GetRecord(int index);

    int GetPageSize() const;
    int GetBufferCount() const;
    // The page of the record asked for last (-1 when none) and the direction
    // of the last change of page (+1 or -1).
    int GetCurrentPage() const { return mCurrentPage.load(std::memory_order_acquire); }
    int GetDirection() const { return mDirection.load(std::memory_order_acquire); }
    // The pages held now, ascending.
    std::vector<int> GetCachedPages() const;
    // The buffer that holds the page, or -1.
    int GetBufferOfPage(int page) const;

    // SoundLibraryBase::Listener.
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsRemoved(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    void SoundsChanged(SoundLibraryBase* library, const SparseSet<long>& ids) override;
    // The view forgets the cache and the cache deletes itself.
    void SoundLibraryDeleted(SoundLibraryBase* library) override;

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    struct PageSlot {
        int page;
        int buffer;
    };
    struct ByPage {};
    struct ByBuffer {};
    using PageIndex = boost::multi_index_container<
        PageSlot,
        boost::multi_index::indexed_by<
            boost::multi_index::ordered_unique<boost::multi_index::tag<ByPage>,
                                               boost::multi_index::member<PageSlot, int, &PageSlot::page>>,
            boost::multi_index::ordered_unique<boost::multi_index::tag<ByBuffer>,
                                               boost::multi_index::member<PageSlot, int, &PageSlot::buffer>>>>;

    // All with mPageMutex held.
    int CountLocked();
    // The buffer of page k after loading it, or -1 when there is no such
    // page. Throws what the view throws.
    int LoadPageLocked(int page);
    int FindPageLocked(int page) const;

    void SignalWake();
    // Waits for the wake event up to `milliseconds`; false on time-out.
    bool WaitForWake(int milliseconds);

    SoundLibraryBase* const mLibrary;
    SoundDatabaseViewBase* const mView;

    std::mutex mResetMutex;

    mutable std::mutex mPageMutex;
    int mPageSize = 1;
    int mCachedCount = -1;
    std::vector<std::shared_ptr<RecordList>> mBuffers;
    PageIndex mPageIndex;
    int mNextSlot = 0;

    std::atomic<int> mCurrentPage{-1};
    std::atomic<int> mDirection{1};

    // Automatically resetting event.
    std::mutex mWakeMutex;
    std::condition_variable mWakeCondition;
    bool mWakeSignalled = false;
};

} // namespace Quorvane
