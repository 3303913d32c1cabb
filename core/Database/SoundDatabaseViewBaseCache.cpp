/*
 * Keeps a window of a view's pages in memory and fills it around the reader. GetRecord publishes
 * the reader's page and direction, wakes the thread, and loads the page itself when it is not
 * held; Run then loads neighbouring pages through the same LoadPageLocked. mPageMutex guards the
 * count, the buffers and the page index, while mResetMutex keeps one stop-and-start sequence from
 * mixing with another. Changes to the sounds go through Reset, which asks the thread to stop
 * before it replaces the pages.
 */
#include "Database/SoundDatabaseViewBaseCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace Quorvane {

// Reset starts the thread from inside the constructor, when every member is already initialised.
// Registering comes last, so that a notification finds the real sizes in place and does not reset
// the cache with the default ones.
SoundDatabaseViewBase::Cache::Cache(SoundLibraryBase* library, SoundDatabaseViewBase* view, int pageSize,
                                    int bufferCount)
    : Thread("DB cache")
    , mLibrary(library)
    , mView(view)
{
    Reset(pageSize, bufferCount);
    if (mLibrary != nullptr)
        mLibrary->AddListener(this);
}

SoundDatabaseViewBase::Cache::~Cache()
{
    std::lock_guard resetLock(mResetMutex);
    if (mLibrary != nullptr)
        mLibrary->RemoveListener(this);
    // Stopped here and not left to the base class, because Run uses the mutexes and buffers, which
    // are destroyed before Thread's own destructor runs.
    Stop(kStopTimeoutMs);
}

void SoundDatabaseViewBase::Cache::Reset(int pageSize, int bufferCount)
{
    std::lock_guard resetLock(mResetMutex);
    if (!Stop(kStopTimeoutMs))
        std::fprintf(stderr, "ERROR: the view cache's thread did not stop; its pages are reset under it\n");
    {
        std::lock_guard lock(mPageMutex);
        // GetRecord divides by the page size, so it must not be 0.
        mPageSize = std::max(1, pageSize);
        mCachedCount = -1;
        mBuffers.resize(static_cast<std::size_t>(std::max(0, bufferCount)));
        for (auto& buffer : mBuffers)
            buffer = std::make_shared<RecordList>();
        mPageIndex.clear();
        mDirection.store(1, std::memory_order_release);
        mNextSlot = 0;
        mCurrentPage.store(-1, std::memory_order_release);
    }
    if (!Start(5, kPolicyOther, -1))
        std::fprintf(stderr, "ERROR: the view cache's thread could not be started; pages load on demand only\n");
}

int SoundDatabaseViewBase::Cache::GetCachedResultCount()
{
    std::lock_guard lock(mPageMutex);
    return CountLocked();
}

std::shared_ptr<const SoundDatabaseViewBase::Record> SoundDatabaseViewBase::Cache::GetRecord(int index)
{
    if (index < 0)
        return nullptr;
    int pageSize = 1;
    try {
        std::lock_guard lock(mPageMutex);
        if (index >= CountLocked())
            return nullptr;
        pageSize = mPageSize;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: the view cache could not count the view's rows: %s\n", e.what());
        return nullptr;
    }
    // With 20 records a page, index 45 is position 5 on page 2.
    const int page = index / pageSize;
    const int position = index % pageSize;

    const int current = mCurrentPage.load(std::memory_order_acquire);
    if (page != current) {
        // The direction is stored before the page, and Run loads them in the opposite order, so
        // when it sees the new page it also sees the direction that goes with it. The first
        // request moves on from -1 and therefore counts as forward.
        mDirection.store(page > current ? 1 : -1, std::memory_order_release);
        mCurrentPage.store(page, std::memory_order_release);
        SignalWake();
    }

    // Waits while the thread is loading a page; if it was this one, it is found here and not read
    // twice.
    std::lock_guard lock(mPageMutex);
    int buffer = FindPageLocked(page);
    if (buffer < 0) {
        try {
            buffer = LoadPageLocked(page);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: the view cache could not load page %d: %s\n", page, e.what());
            return nullptr;
        }
    }
    if (buffer < 0)
        return nullptr;
    const std::shared_ptr<RecordList>& records = mBuffers[static_cast<std::size_t>(buffer)];
    if (position >= records->size())
        return nullptr;
    // Shares the page's ownership: a later load or reset replaces the
    // buffer's list instead of refilling it.
    return std::shared_ptr<const Record>(records, &records->Get(position));
}

int SoundDatabaseViewBase::Cache::GetPageSize() const
{
    std::lock_guard lock(mPageMutex);
    return mPageSize;
}

int SoundDatabaseViewBase::Cache::GetBufferCount() const
{
    std::lock_guard lock(mPageMutex);
    return static_cast<int>(mBuffers.size());
}

std::vector<int> SoundDatabaseViewBase::Cache::GetCachedPages() const
{
    std::lock_guard lock(mPageMutex);
    std::vector<int> pages;
    for (const PageSlot& slot : mPageIndex.get<ByPage>())
        pages.push_back(slot.page);
    return pages;
}

int SoundDatabaseViewBase::Cache::GetBufferOfPage(int page) const
{
    std::lock_guard lock(mPageMutex);
    return FindPageLocked(page);
}

// A change can shift the index of other rows too, so the ids are ignored and every page is
// dropped, not just those that hold the changed rows.
void SoundDatabaseViewBase::Cache::SoundsAdded(SoundLibraryBase*, const SparseSet<long>&)
{
    Reset(GetPageSize(), GetBufferCount());
}

void SoundDatabaseViewBase::Cache::SoundsRemoved(SoundLibraryBase*, const SparseSet<long>&)
{
    Reset(GetPageSize(), GetBufferCount());
}

void SoundDatabaseViewBase::Cache::SoundsChanged(SoundLibraryBase*, const SparseSet<long>&)
{
    Reset(GetPageSize(), GetBufferCount());
}

void SoundDatabaseViewBase::Cache::SoundLibraryDeleted(SoundLibraryBase*)
{
    // Destroys this cache when the view still owned it; nothing of the cache
    // is touched afterwards.
    std::unique_ptr<Cache> self = mView->ReleaseCache(this);
}

int SoundDatabaseViewBase::Cache::CountLocked()
{
    // If CountResults throws, the count stays -1 and the next call asks again. A negative result
    // is stored as 0, which keeps it apart from the -1 that means unknown.
    if (mCachedCount < 0)
        mCachedCount = std::max(0, mView->CountResults());
    return mCachedCount;
}

int SoundDatabaseViewBase::Cache::FindPageLocked(int page) const
{
    const auto& byPage = mPageIndex.get<ByPage>();
    const auto it = byPage.find(page);
    return it == byPage.end() ? -1 : it->buffer;
}

int SoundDatabaseViewBase::Cache::LoadPageLocked(int page)
{
    // Computed in 64 bits because page times page size can exceed an int; once it is below the
    // count, the cast further down loses nothing.
    const std::int64_t start = static_cast<std::int64_t>(page) * mPageSize;
    if (page < 0 || start >= CountLocked() || mBuffers.empty())
        return -1;
    const int bufferCount = static_cast<int>(mBuffers.size());
    auto& byBuffer = mPageIndex.get<ByBuffer>();

    // The page the reader is on is never evicted.
    int slot = mNextSlot % bufferCount;
    // Buffers are reused in turn. With 10 buffers, if slot 3 is next but holds the reader's page,
    // slot 4 is taken and slot 5 comes next.
    const auto holder = byBuffer.find(slot);
    if (holder != byBuffer.end() && holder->page == mCurrentPage.load(std::memory_order_acquire))
        slot = (slot + 1) % bufferCount;
    // The old entry has to go before the insert, because the index accepts each buffer number only
    // once. If ReadRecords throws, no page refers to this buffer.
    byBuffer.erase(slot);

    auto records = std::make_shared<RecordList>();
    mView->ReadRecords(records.get(), mPageSize, static_cast<int>(start));
    mBuffers[static_cast<std::size_t>(slot)] = std::move(records);
    if (FindPageLocked(page) < 0)
        mPageIndex.insert(PageSlot{page, slot});
    mNextSlot = (slot + 1) % bufferCount;
    return slot;
}

void SoundDatabaseViewBase::Cache::Run()
{
    bool forward = true;
    int step = 0;
    int seenPage = -1;
    int seenDirection = 1;
    bool idle = GetCurrentPage() < 0;

    try {
        for (;;) {
            if (ShouldStop())
                return;
            if (idle) {
                if (!WaitForWake(kIdleWaitMs))
                    continue;
            } else if (WaitForStopRequest(kPrefetchIntervalMs)) {
                return;
            }
            if (ShouldStop())
                return;

            int page;
            int direction;
            {
                std::lock_guard lock(mPageMutex);
                page = mCurrentPage.load(std::memory_order_acquire);
                direction = mDirection.load(std::memory_order_acquire);
            }
            // A new page or a turn restarts the sweep at the reader's page. A wake-up that brings
            // neither leaves an idle thread idle.
            if (page != seenPage || direction != seenDirection) {
                seenPage = page;
                seenDirection = direction;
                idle = false;
                forward = true;
                step = 0;
            }
            if (seenPage < 0)
                idle = true;
            if (idle)
                continue;

            // Skips pages held already; stops after the first page loaded.
            std::lock_guard lock(mPageMutex);
            const int bufferCount = static_cast<int>(mBuffers.size());
            // With 10 buffers the limits are 5 ahead and 4 behind. Step 0 is the reader's page, so
            // from page 7 scrolling forward the sweep covers 7 to 11, then 7 down to 4. With one
            // buffer both limits are 0 and nothing is prefetched.
            const int aheadLimit = bufferCount / 2;
            const int behindLimit = (bufferCount - 1) - bufferCount / 2;
            for (;;) {
                const std::int64_t candidate = forward
                    ? static_cast<std::int64_t>(seenPage) + static_cast<std::int64_t>(step) * seenDirection
                    : static_cast<std::int64_t>(seenPage) - static_cast<std::int64_t>(step) * seenDirection;
                const bool outOfRange = candidate < 0 || candidate * mPageSize >= CountLocked();
                const int limit = forward ? aheadLimit : behindLimit;
                if (outOfRange || step >= limit) {
                    step = 0;
                    if (forward) {
                        forward = false;
                        continue;
                    }
                    forward = true;
                    idle = true;
                    break;
                }
                ++step;
                const int m = static_cast<int>(candidate);
                if (FindPageLocked(m) < 0) {
                    LoadPageLocked(m);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // The thread ends here; GetRecord goes on loading pages on demand, and the next Reset
        // starts the thread again.
        std::fprintf(stderr, "ERROR: the view cache stopped prefetching: %s\n", e.what());
    }
}

void SoundDatabaseViewBase::Cache::OnStopRequested()
{
    // Ends an idle wait at once; otherwise the thread could take up to kIdleWaitMs to see the
    // request.
    SignalWake();
}

void SoundDatabaseViewBase::Cache::SignalWake()
{
    {
        // The flag outlasts the notification, so a signal sent while the thread is busy is still
        // found by its next wait. Several signals merge into one.
        std::lock_guard lock(mWakeMutex);
        mWakeSignalled = true;
    }
    mWakeCondition.notify_all();
}

bool SoundDatabaseViewBase::Cache::WaitForWake(int milliseconds)
{
    std::unique_lock lock(mWakeMutex);
    const bool woken = mWakeCondition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                               [this] { return mWakeSignalled || ShouldStop(); });
    mWakeSignalled = false;
    return woken;
}

} // namespace Quorvane
