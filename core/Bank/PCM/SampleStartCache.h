#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Storage/PoolObject.h"

namespace Quorvane {

class DynamicObjectPoolManager;
class PoolObjectLoader;
class SampleDataSourceBase;

// The bytes of one start-cache range of a sample's PCM data, held in memory so
// that a voice can start at once while the rest streams from disk.
//
// Positions are byte positions counted from the start of the PCM file's data
// (the origin of the data offset); the range first..last is inclusive. A
// loaded cache holds the range and kReadAhead further bytes, so that a voice
// may interpolate past the last cached frame without touching the file.
//
// Two kinds:
//   - loadable (OwnsBlock): built unloaded, loaded from the PCM file by the
//     loader into the PCM heap, unloaded (Unload, Discard) when the pool
//     manager frees idle objects;
//   - pinned: points into the bank's preload image, is loaded for its whole
//     life and keeps one permanent user; Unload and loads do nothing to it.
//
// The cache belongs to no pool: without users it sits in the engine context's
// pool manager's list of unreferenced objects, and the manager's eviction
// (FreeOldestUnused) unloads it instead of deleting it; its data source owns
// and deletes it. The user count and the list are changed on the edit side
// under the object-tree write lock (see SampleDataSourceBase). The loader is
// the context's BackgroundLoader, or, without one, the pool manager's loader.
class SampleStartCache final : public PoolObject {
public:
    // Bytes loaded beyond the range's last byte.
    static constexpr int kReadAhead = 33;

    // A loadable cache: not loaded, no block, no users.
    SampleStartCache(SampleDataSourceBase& source, std::int32_t firstByte, std::int32_t lastByte);
    // A pinned cache over `image` (the range's first byte in the preload
    // image, which must outlive the cache): loaded, one user.
    SampleStartCache(SampleDataSourceBase& source, std::int32_t firstByte, std::int32_t lastByte,
                     const std::uint8_t* image);
    // Leaves the pool manager's list, cancels a pending load with force and
    // waits until a load of it that runs on another thread has returned; then
    // frees its block. Must not run on the thread that loads it.
    ~SampleStartCache() override;

    const char* GetTypeName() const { return "SampleStartCache"; }

    // Leaves the pool manager's list, cancels a pending load (force), frees
    // an own block and sets the load status to NOT_LOADED. Nothing for a
    // pinned cache. Edit side, under the tree write lock (or its own).
    void Unload();
    // The pool manager's eviction: Unload; the cache itself stays.
    void Discard() override;
    // Loader thread (or the caller's, for an at-once load): reads the range
    // and kReadAhead bytes from the PCM file into a new heap block. Bytes
    // beyond the end of the file read as silence. Returns LOADED,
    // FAILED_NO_MEMORY (the heap has no room), FAILED (the range is not in
    // the file, or a read failed) or ABORTED (`cancel` was set, or the cache
    // was unloaded meanwhile).
    int DoBackgroundLoad(std::atomic<bool>* cancel) override;
    // The range's length in bytes (what a load reports as progress).
    std::int64_t GetLoadWeight() const override;

    SampleDataSourceBase& GetDataSource() const { return mSource; }
    std::int32_t GetFirstByte() const { return mFirstByte; }
    std::int32_t GetLastByte() const { return mLastByte; }
    bool IsReverse() const { return mReverse; }
    bool OwnsBlock() const { return mOwnsBlock; }
    bool IsPinned() const { return !mOwnsBlock; }
    bool Contains(std::int64_t position) const { return position >= mFirstByte && position <= mLastByte; }
    // Bytes the block holds: the range and kReadAhead.
    std::int64_t GetBlockLength() const
    {
        return static_cast<std::int64_t>(mLastByte) - mFirstByte + kReadAhead;
    }
    // The cached bytes, or null. Lock-free.
    const std::uint8_t* GetBlock() const { return mBlock.load(std::memory_order_acquire); }
    // Load status LOADED and a block held.
    bool IsLoaded() const { return GetLoadStatus() == LOADED && GetBlock() != nullptr; }
    // Whether a DoBackgroundLoad of this cache is running right now.
    bool IsLoadRunning() const;

    // The engine context's loader for start caches (see the class comment);
    // null without a context or without either.
    static PoolObjectLoader* FindLoader();
    // The engine context's pool manager, or null.
    static DynamicObjectPoolManager* FindPoolManager();

private:
    // Returns a block to the PCM heap.
    static void FreeBlock(const std::uint8_t* block);

    SampleDataSourceBase& mSource;
    const std::int32_t mFirstByte;
    const std::int32_t mLastByte;
    const bool mReverse = false;
    const bool mOwnsBlock;
    std::atomic<const std::uint8_t*> mBlock{nullptr};

    // Orders a load's publication of its block against Unload and the
    // destructor, and lets the destructor wait for a running load.
    mutable std::mutex mLoadMutex;
    std::condition_variable mLoadEnded;
    bool mLoadRunning = false;      // guarded by mLoadMutex
    bool mUnloadedDuringLoad = false;  // guarded by mLoadMutex
};

} // namespace Quorvane
