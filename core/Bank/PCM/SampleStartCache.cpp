/*
 * Loads one byte range of a PCM file into a heap block, publishes it to readers through an atomic
 * pointer and takes it away again on unload or destruction. A cache built over a preload image
 * skips all that: its block is set from the start and never freed here. mLoadMutex guards the
 * running mark and the unloaded-during-load mark, through which a load and a concurrent unload
 * agree on who frees a block. The destructor cancels the load, waits for a running one to end and
 * only then frees the block.
 */
#include "Bank/PCM/SampleStartCache.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "Bank/Loading/BackgroundLoader.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/BinaryFileRead.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

namespace {

// Clears the running mark when a load returns, however it returns.
class LoadRunningScope {
public:
    LoadRunningScope(std::mutex& mutex, std::condition_variable& ended, bool& running)
        : mMutex(mutex), mEnded(ended), mRunning(running)
    {
    }
    // Notifies under the mutex: a destructor waiting for the load may
    // destroy the cache (and the condition variable with it) as soon as it
    // sees the mark cleared, so the notification must be over by then.
    ~LoadRunningScope()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = false;
        mEnded.notify_all();
    }
    LoadRunningScope(const LoadRunningScope&) = delete;
    LoadRunningScope& operator=(const LoadRunningScope&) = delete;

private:
    std::mutex& mMutex;
    std::condition_variable& mEnded;
    bool& mRunning;
};

} // namespace

SampleStartCache::SampleStartCache(SampleDataSourceBase& source, std::int32_t firstByte, std::int32_t lastByte)
    : mSource(source), mFirstByte(firstByte), mLastByte(lastByte), mOwnsBlock(true)
{
}

// The image stays the property of the caller and must outlive the cache.
SampleStartCache::SampleStartCache(SampleDataSourceBase& source, std::int32_t firstByte, std::int32_t lastByte,
                                   const std::uint8_t* image)
    : mSource(source), mFirstByte(firstByte), mLastByte(lastByte), mOwnsBlock(false)
{
    mBlock.store(image, std::memory_order_release);
    // This is the permanent user that ReleaseStartCache leaves in place.
    AddReference();
    SetLoadStatus(LOADED);
}

SampleStartCache::~SampleStartCache()
{
    // The cache leaves the idle list and the load queue before the wait below.
    if (DynamicObjectPoolManager* manager = FindPoolManager())
        manager->RemoveUnused(this);
    PoolObjectLoader* loader = FindLoader();
    if (loader)
        loader->CancelLoad(this, true);
    // Only a BackgroundLoader can say whether it is still working on this cache; for another
    // loader, or none, the running mark alone decides.
    auto* backgroundLoader = dynamic_cast<BackgroundLoader*>(loader);

    std::unique_lock<std::mutex> lock(mLoadMutex);
    // A load on this very thread is left out, since waiting for the loader here would mean waiting
    // for itself.
    const bool loaderBusy = backgroundLoader != nullptr && !backgroundLoader->IsLoadingOnCurrentThread(this) &&
                            backgroundLoader->IsLoading(this);
    if (mLoadRunning || loaderBusy) {
        // A running load may report progress into an item that takes the
        // tree lock, and the loader ends a load under it: the write holds of
        // this thread are given up meanwhile.
        ObjectTreeLock* tree = Context::sContext != nullptr ? &Context::sContext->GetObjectTreeLock() : nullptr;
        // Counts the nested write holds given up, so that the same number is taken back: held
        // twice, it is unlocked twice and locked twice again.
        int depth = 0;
        // The load mutex is free whenever the tree lock is given up or retaken, so a thread that
        // holds the tree lock and wants this mutex cannot deadlock with this one.
        lock.unlock();
        if (tree != nullptr) {
            while (tree->IsWriteLockedByCurrentThread()) {
                tree->UnlockWrite();
                ++depth;
            }
        }
        lock.lock();
        mLoadEnded.wait(lock, [this] { return !mLoadRunning; });
        lock.unlock();
        // Until the loader has set the final status and let go of this cache.
        if (backgroundLoader != nullptr)
            backgroundLoader->WaitUntilLoadEnded(this);
        for (int i = 0; i < depth; ++i)
            tree->LockWrite();
        lock.lock();
    }
    // Taken only after the wait, so a block that the ending load has just published is caught as
    // well.
    const std::uint8_t* block = mBlock.exchange(nullptr, std::memory_order_acq_rel);
    lock.unlock();
    if (mOwnsBlock)
        FreeBlock(block);
}

PoolObjectLoader* SampleStartCache::FindLoader()
{
    Context* context = Context::sContext;
    if (context == nullptr)
        return nullptr;
    // The background loader is preferred; the pool manager's own loader serves a context without
    // one.
    if (BackgroundLoader* loader = context->GetComponent<BackgroundLoader>())
        return loader;
    if (DynamicObjectPoolManager* manager = context->GetComponent<DynamicObjectPoolManager>())
        return &manager->GetLoader();
    return nullptr;
}

DynamicObjectPoolManager* SampleStartCache::FindPoolManager()
{
    Context* context = Context::sContext;
    return context != nullptr ? context->GetComponent<DynamicObjectPoolManager>() : nullptr;
}

void SampleStartCache::FreeBlock(const std::uint8_t* block)
{
    // Readers see the block as const, while the heap takes it back as writable memory.
    if (block != nullptr)
        PcmDynamicHeap::GetInstance()->Free(const_cast<std::uint8_t*>(block));
}

bool SampleStartCache::IsLoadRunning() const
{
    std::lock_guard<std::mutex> lock(mLoadMutex);
    return mLoadRunning;
}

void SampleStartCache::Unload()
{
    // A cache over an image keeps its block and its loaded status.
    if (!mOwnsBlock)
        return;
    if (DynamicObjectPoolManager* manager = FindPoolManager())
        manager->RemoveUnused(this);
    if (PoolObjectLoader* loader = FindLoader())
        loader->CancelLoad(this, true);
    const std::uint8_t* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(mLoadMutex);
        // Taking the block and marking the load happen under one hold of the mutex. Either the
        // load has published already and its block is freed here, or it sees the mark later and
        // frees its own block.
        block = mBlock.exchange(nullptr, std::memory_order_acq_rel);
        if (mLoadRunning)
            mUnloadedDuringLoad = true;
    }
    FreeBlock(block);
    SetLoadStatus(NOT_LOADED);
}

void SampleStartCache::Discard()
{
    Unload();
}

std::int64_t SampleStartCache::GetLoadWeight() const
{
    // Both ends are inclusive: 100..199 weighs 100 and the empty range 0..-1 weighs 0. The sum is
    // done in 64 bits so that it cannot overflow.
    const std::int64_t length = static_cast<std::int64_t>(mLastByte) - mFirstByte + 1;
    return length > 0 ? length : 0;
}

int SampleStartCache::DoBackgroundLoad(std::atomic<bool>* cancel)
{
    {
        std::lock_guard<std::mutex> lock(mLoadMutex);
        mLoadRunning = true;
        // Cleared for each load, so an unload that came before this one does not discard its
        // result.
        mUnloadedDuringLoad = false;
    }
    // Every return below clears the mark through this object. It locks the mutex itself, which
    // works because the guards further down are inner scopes and have ended by then.
    LoadRunningScope running(mLoadMutex, mLoadEnded, mLoadRunning);

    if (!mOwnsBlock)
        return LOADED;
    const std::string path = mSource.GetPcmFilePath();
    const std::int64_t rangeLength = static_cast<std::int64_t>(mLastByte) - mFirstByte + 1;
    // The upper limit keeps the range plus its read-ahead within an int, the type in which the
    // length is passed to the read.
    if (mFirstByte < 0 || rangeLength < 1 || rangeLength > INT_MAX - kReadAhead) {
        std::fprintf(stderr, "ERROR: start cache %d..%d of \"%s\" is not a usable byte range\n", mFirstByte,
                     mLastByte, path.c_str());
        return FAILED;
    }
    const std::int64_t length = rangeLength + kReadAhead;

    void* memory = nullptr;
    try {
        // A null result and a thrown bad_alloc are treated alike and get a status of their own,
        // distinct from a file error.
        memory = PcmDynamicHeap::GetInstance()->Allocate(static_cast<std::size_t>(length), 1);
    } catch (const std::bad_alloc&) {
        memory = nullptr;
    }
    if (memory == nullptr)
        return FAILED_NO_MEMORY;
    auto* block = static_cast<std::uint8_t*>(memory);

    BinaryFileRead file;
    // Range bytes are counted after the file header: with a header of 64, first byte 1000 lies at
    // file position 1064.
    const std::int64_t start = static_cast<std::int64_t>(mSource.GetHeaderSize()) + mFirstByte;
    bool ok = file.Open(path);
    if (!ok) {
        // The whole range must be in the file; only the read-ahead may be cut short.
        std::fprintf(stderr, "ERROR: cannot open PCM file \"%s\" for a start cache\n", path.c_str());
    } else if (file.GetSize() < start + rangeLength) {
        std::fprintf(stderr, "ERROR: PCM file \"%s\" ends before start cache %d..%d\n", path.c_str(), mFirstByte,
                     mLastByte);
        ok = false;
    }
    ok = ok && file.Seek(start);
    ok = ok && ReadFileWithProgress(file, block, static_cast<int>(rangeLength), cancel);
    if (ok) {
        // The read-ahead bytes that lie beyond the end of the file are silence.
        const std::int64_t tail = std::min<std::int64_t>(kReadAhead, file.GetSize() - start - rangeLength);
        ok = file.Read(block + rangeLength, static_cast<std::size_t>(tail));
        const std::uint16_t mask = mSource.GetSampleWordMask();
        for (std::int64_t i = rangeLength + tail; i < length; ++i) {
            const std::int64_t position = mFirstByte + i;
            // Silence is stored as the mask itself, since mask XOR mask is 0 once a reader applies
            // it. The low byte goes to even positions: a mask of 0x1234 gives 0x34 there and 0x12
            // at odd ones. Positions count from the start of the data, not of the block, so the
            // bytes stay in step when a range begins at an odd byte.
            block[i] = static_cast<std::uint8_t>((position & 1) != 0 ? mask >> 8 : mask & 0xFF);
        }
    }

    // Read again after the file work, so a cancel that arrives late still keeps the block from
    // being published.
    const bool cancelled = cancel != nullptr && *cancel;
    if (ok && !cancelled) {
        std::lock_guard<std::mutex> lock(mLoadMutex);
        if (!mUnloadedDuringLoad) {
            // The exchange also hands back a block left from an earlier load, which is freed here.
            FreeBlock(mBlock.exchange(block, std::memory_order_acq_rel));
            return LOADED;
        }
    }
    bool unloaded = false;
    {
        std::lock_guard<std::mutex> lock(mLoadMutex);
        unloaded = mUnloadedDuringLoad;
    }
    // The block was not published, so no reader can hold it and this load still owns it.
    PcmDynamicHeap::GetInstance()->Free(block);
    // A cancel or an unload takes precedence over a read error, because a cancelled read also ends
    // with `ok` false.
    return cancelled || unloaded ? ABORTED : FAILED;
}

} // namespace Quorvane
