/*
 * Keeps the reference count, load status and listener list of a pooled object. The end of a load
 * travels from SetLoadStatus through WalkListeners to ObjectStatusChanged, and read progress from
 * ReadFileWithProgress through ReportLoadProgress along the same kind of walk. mListenerMutex is
 * released around each call to a listener, because a listener locks its own mutex first and then
 * calls back here to be removed. While mWalkDepth is above 0, removal therefore clears entries
 * instead of erasing them, which keeps the walk's index valid.
 */
#include "Storage/PoolObject.h"

#include <algorithm>

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/BinaryFileRead.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/LoadProgressItem.h"
#include "Storage/PoolObjectLoadStatusListener.h"

namespace Quorvane {

// One non-recursive mutex, made on first use. It must be free when hooks run, since Watch locks
// it.
std::mutex& PoolObject::LoadStatusMutex()
{
    static std::mutex mutex;
    return mutex;
}

PoolObject::~PoolObject()
{
    if (mPool != nullptr)
        mPool->GetManager().RemoveUnused(this);

    std::unique_lock<std::mutex> lock(mListenerMutex);
    // Counts as a walk, so a listener removing itself meanwhile clears its entry and does not
    // shift the vector under the index.
    ++mWalkDepth;
    for (std::size_t i = 0; i < mListeners.size(); ++i) {
        LoadStatusListener* listener = mListeners[i];
        if (listener == nullptr)
            continue;
        mListeners[i] = nullptr;
        lock.unlock();
        listener->ForgetObject(this);
        lock.lock();
    }
    --mWalkDepth;
    mListeners.clear();
}

template <class Call>
void PoolObject::WalkListeners(Call call)
{
    std::unique_lock<std::mutex> lock(mListenerMutex);
    ++mWalkDepth;
    // Entries appended during the walk are visited too; the size is read
    // again after every call.
    for (std::size_t i = 0; i < mListeners.size(); ++i) {
        LoadStatusListener* listener = mListeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        call(listener);
        lock.lock();
    }
    // A hook may start a nested walk on the same object. Its end takes the depth from 2 to 1 and
    // must not compact, or the outer index would skip entries.
    if (--mWalkDepth == 0 && mCompactionPending) {
        mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), nullptr), mListeners.end());
        mCompactionPending = false;
    }
}

bool PoolObject::AddLoadStatusListener(LoadStatusListener* listener)
{
    std::lock_guard<std::mutex> lock(mListenerMutex);
    if (std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end())
        return false;
    mListeners.push_back(listener);
    return true;
}

void PoolObject::RemoveLoadStatusListener(LoadStatusListener* listener)
{
    std::lock_guard<std::mutex> lock(mListenerMutex);
    auto found = std::find(mListeners.begin(), mListeners.end(), listener);
    if (found == mListeners.end())
        return;
    if (mWalkDepth > 0) {
        *found = nullptr;
        mCompactionPending = true;
    } else {
        mListeners.erase(found);
    }
}

int PoolObject::GetLoadStatusListenerCount()
{
    std::lock_guard<std::mutex> lock(mListenerMutex);
    return static_cast<int>(std::count_if(mListeners.begin(), mListeners.end(),
                                          [](const LoadStatusListener* listener) { return listener != nullptr; }));
}

const char* PoolObject::GetPoolName() const
{
    return mPool != nullptr ? mPool->GetName().c_str() : "";
}

void PoolObject::Discard()
{
    if (mPool != nullptr)
        mPool->Discard(this);
}

void PoolObject::AddReference()
{
    if (mPool == nullptr) {
        mReferences.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    ObjectTreeLock::WriteGuard tree(mPool->GetManager().GetTreeLock());
    mReferences.fetch_add(1, std::memory_order_acq_rel);
}

void PoolObject::Release(bool discardNow)
{
    DynamicObjectPoolBase* pool = mPool;
    if (pool == nullptr) {
        // Without a pool there is no tree lock to take, so a compare-exchange loop does the
        // decrement; a failed attempt reloads count, and the loop stops at 0.
        int count = mReferences.load(std::memory_order_acquire);
        while (count > 0 && !mReferences.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
        }
        return;
    }
    // Tree lock first, then (inside ObjectReleased) the pool mutex.
    ObjectTreeLock::WriteGuard tree(pool->GetManager().GetTreeLock());
    // Load and store can be separate steps because AddReference takes the same write lock for a
    // pooled object. A count of 2 becomes 1 and ends here; 1 becomes 0, 0 stays 0, and both go to
    // the pool.
    const int count = mReferences.load(std::memory_order_acquire);
    if (count > 0)
        mReferences.store(count - 1, std::memory_order_release);
    // The object may be deleted by this call, so no member may be used after it.
    if (count <= 1)
        pool->ObjectReleased(this, discardNow);
}

void PoolObject::SetId(std::int64_t id)
{
    if (mPool != nullptr)
        mPool->ChangeId(this, mId, id);
    else
        mId = id;
}

bool PoolObject::IsInPool() const
{
    return mPool != nullptr && mPool->ContainsObject(this);
}

void PoolObject::SetLoadStatus(int status)
{
    {
        // Watch reads the status and registers under this mutex, so it either sees the ended
        // status or is in the list before the walk below. The walk comes after the unlock because
        // a hook may call Watch.
        std::lock_guard<std::mutex> lock(LoadStatusMutex());
        mStatus.store(status, std::memory_order_release);
    }
    if (status > LOADING)
        WalkListeners([this, status](LoadStatusListener* listener) { listener->ObjectStatusChanged(this, status); });
}

bool PoolObject::ReadFileWithProgress(BinaryFileRead& file, void* destination, int count, std::atomic<bool>* abort)
{
    return file.ReadInChunks(destination, count, [this](int bytes) { ReportLoadProgress(bytes); }, abort);
}

void PoolObject::ReportLoadProgress(std::int64_t count)
{
    WalkListeners([count](LoadStatusListener* listener) {
        if (LoadProgressItem* progress = listener->GetProgressItem())
            progress->AddProgress(count);
    });
}

void ReleasePoolObject(PoolObject* object)
{
    if (object != nullptr)
        object->Release(false);
}

} // namespace Quorvane
