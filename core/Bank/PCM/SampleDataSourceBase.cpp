/*
 * Builds a source's start caches, finds them by frame and keeps their users counted. A frame is
 * turned into a byte position, and the first cache whose range holds that position serves it.
 * Acquire takes the cache off the idle list, asks for its load and adds a user; release removes a
 * user and, with the last one gone, puts the cache back on the idle list. Touch only warms a cache
 * that has no users. Changes to counts and statuses happen inside a TreeWriteScope, and each
 * successful acquire needs one release for the same frame.
 */
#include "Bank/PCM/SampleDataSourceBase.h"

#include "Bank/PCM/SampleStartCache.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

namespace {

// The engine context's tree write lock for a scope; nothing without a context.
class TreeWriteScope {
public:
    // The lock is looked up once and kept, so the destructor unlocks exactly what was locked here
    // even if the context pointer changes in between.
    TreeWriteScope() : mLock(Context::sContext != nullptr ? &Context::sContext->GetObjectTreeLock() : nullptr)
    {
        if (mLock != nullptr)
            mLock->LockWrite();
    }
    ~TreeWriteScope()
    {
        if (mLock != nullptr)
            mLock->UnlockWrite();
    }
    TreeWriteScope(const TreeWriteScope&) = delete;
    TreeWriteScope& operator=(const TreeWriteScope&) = delete;

private:
    ObjectTreeLock* const mLock;
};

// A state from which a load may start again: failed, aborted, or a loaded
// status whose block an unload crossing the end of the load took away.
void ResetStaleStatus(SampleStartCache& cache)
{
    const int status = cache.GetLoadStatus();
    // The comparison relies on the order of the status values: those above LOADED are the ended
    // loads that left no data.
    if (status > PoolObject::LOADED || (status == PoolObject::LOADED && cache.GetBlock() == nullptr))
        cache.SetLoadStatus(PoolObject::NOT_LOADED);
}

// A cache without users that is neither loading nor loaded asks for a
// low-priority load and goes to the front of the idle list.
void ParkUnused(SampleStartCache& cache)
{
    // A load already under way is left alone, so that parking does not ask for it a second time.
    if (cache.GetLoadStatus() != PoolObject::LOADING && !cache.IsLoaded()) {
        ResetStaleStatus(cache);
        if (PoolObjectLoader* loader = SampleStartCache::FindLoader())
            loader->RequestLoad(&cache, 1);
    }
    // The cache joins the idle list whether or not a load was requested, since a loaded cache
    // without users is idle as well.
    if (DynamicObjectPoolManager* manager = SampleStartCache::FindPoolManager())
        manager->AddUnused(&cache);
}

} // namespace

SampleDataSourceBase::~SampleDataSourceBase()
{
    mStartCaches.clear();
}

void SampleDataSourceBase::BuildStartCaches(const std::uint8_t* image)
{
    const int count = GetStartCacheRangeCount();
    if (count <= 0)
        return;
    TreeWriteScope tree;
    std::vector<std::unique_ptr<SampleStartCache>> built;
    built.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::int32_t first = 0;
        // First 0 with last -1 is the empty inclusive range: -1 - 0 + 1 = 0 bytes.
        std::int32_t last = -1;
        std::uint32_t preloadOffset = 0;
        GetStartCacheRange(i, first, last, preloadOffset);
        if (image != nullptr)
            built.push_back(std::make_unique<SampleStartCache>(*this, first, last, image + preloadOffset));
        else
            built.push_back(std::make_unique<SampleStartCache>(*this, first, last));
    }
    // Caches over an image go in front, so that they are the ones found;
    // caches built before stay until the source is deleted, since users may
    // still read them.
    const auto where = image != nullptr ? mStartCaches.begin() : mStartCaches.end();
    // Inserting the batch in one go keeps the index order within it. Only the owning pointers
    // move, so addresses of existing caches that users hold stay valid.
    mStartCaches.insert(where, std::make_move_iterator(built.begin()), std::make_move_iterator(built.end()));
}

SampleStartCache* SampleDataSourceBase::FindStartCache(std::int64_t frame, bool reverse) const
{
    if (reverse)
        return nullptr;
    // With a data offset of 1000 and 4-byte frames, frame 10 gives position 1040, counted like the
    // ranges without the file header.
    const std::int64_t position = GetBytePosition(frame);
    for (const std::unique_ptr<SampleStartCache>& cache : mStartCaches) {
        if (cache->Contains(position))
            return cache.get();
    }
    return nullptr;
}

bool SampleDataSourceBase::IsStartCacheLoaded(std::int64_t frame, bool reverse) const
{
    const SampleStartCache* cache = FindStartCache(frame, reverse);
    return cache != nullptr && cache->IsLoaded();
}

void SampleDataSourceBase::TouchStartCache(std::int64_t frame, bool reverse)
{
    SampleStartCache* cache = FindStartCache(frame, reverse);
    if (cache == nullptr)
        return;
    TreeWriteScope tree;
    // A cache with users had its load requested when it was acquired and must not appear on the
    // idle list.
    if (cache->GetReferenceCount() == 0)
        ParkUnused(*cache);
}

bool SampleDataSourceBase::AcquireStartCache(std::int64_t frame, bool reverse, int priority,
                                             PoolObject::LoadStatusListener* listener)
{
    SampleStartCache* cache = FindStartCache(frame, reverse);
    if (cache == nullptr)
        return false;
    TreeWriteScope tree;
    // A pinned cache needs neither a load nor removal from the idle list; it just gains a user.
    if (!cache->IsPinned()) {
        // A count of 0 means the cache may be on the idle list, so it is taken off before it
        // counts as used.
        if (cache->GetReferenceCount() == 0) {
            if (DynamicObjectPoolManager* manager = SampleStartCache::FindPoolManager())
                manager->RemoveUnused(cache);
        }
        if (!cache->IsLoaded()) {
            ResetStaleStatus(*cache);
            // The listener watches before the request goes out, so it is in place however soon the
            // load ends.
            if (listener != nullptr)
                listener->Watch(cache);
            if (PoolObjectLoader* loader = SampleStartCache::FindLoader())
                loader->RequestLoad(cache, priority);
        }
    }
    cache->AddReference();
    // True means that the cache exists and has been counted, not that its bytes are in memory yet.
    return true;
}

int SampleDataSourceBase::ReleaseStartCache(std::int64_t frame, bool reverse)
{
    SampleStartCache* cache = FindStartCache(frame, reverse);
    if (cache == nullptr)
        return 0;
    TreeWriteScope tree;
    const int count = cache->GetReferenceCount();
    // A pinned cache keeps its permanent user.
    if (cache->IsPinned()) {
        // With a count of 2 the release leaves 1; a further release changes nothing and still
        // answers 1.
        if (count > 1)
            cache->Release();
        return cache->GetReferenceCount();
    }
    // A surplus release stops at 0 and does not drive the count negative.
    if (count > 0)
        cache->Release();
    const int remaining = cache->GetReferenceCount();
    if (remaining == 0)
        ParkUnused(*cache);
    return remaining;
}

const std::uint8_t* SampleDataSourceBase::GetStartCacheData(const SampleStartCache* cache, std::int64_t frame,
                                                            std::int64_t& frames) const
{
    frames = 0;
    if (cache == nullptr)
        return nullptr;
    // The block pointer is read once, so the null check and the returned address concern the same
    // block.
    const std::uint8_t* block = cache->GetBlock();
    const int frameSize = GetFrameSize();
    if (block == nullptr || frameSize <= 0)
        return nullptr;
    const std::int64_t position = GetBytePosition(frame);
    const std::int64_t first = cache->GetFirstByte();
    const std::int64_t last = cache->GetLastByte();
    // For a reverse cache the block is addressed from the range's last byte downwards, so position
    // `last` is offset 0.
    const std::int64_t offset = cache->IsReverse() ? last - position : position - first;
    if (offset < 0 || offset > last - first)
        return nullptr;
    // For range 100..199, 4-byte frames and position 120, the offset is 20 and 80 / 4 = 20 frames
    // remain. The division drops a partial frame at the end, and bytes held beyond the range are
    // not counted.
    frames = (last - first - offset + 1) / frameSize;
    return block + offset;
}

} // namespace Quorvane
