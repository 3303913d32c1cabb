/*
 * Tracks a set of pooled objects until their loads end, and drives a progress item and the hooks
 * from that. Watch links both sides, the object here and this listener in the object's list;
 * ObjectStatusChanged undoes both links when a load ends, StopWatchingAll for the whole set. Locks
 * are taken in the order LoadStatusMutex, mMutex, then the object's mListenerMutex. Progress calls
 * and hooks wait until these are released, so what they need is first copied to locals.
 */
#include "Storage/PoolObjectLoadStatusListener.h"

#include <algorithm>

#include "Storage/LoadProgressItem.h"

namespace Quorvane {

namespace {

// ABORTED does not count as a failure, so an aborted load skips LoadFailed but can still lead to
// AllLoaded.
bool IsFailure(int status)
{
    return status == PoolObject::FAILED_NO_MEMORY || status == PoolObject::FAILED;
}

} // namespace

PoolObject::LoadStatusListener::LoadStatusListener(LoadProgressItem* progress) : mProgress(progress) {}

PoolObject::LoadStatusListener::~LoadStatusListener()
{
    StopWatchingAll();
}

void PoolObject::LoadStatusListener::Watch(PoolObject* object)
{
    if (object == nullptr)
        return;
    int failure = 0;
    LoadProgressItem* progress = nullptr;
    std::int64_t total = 0;
    bool restart = false;
    {
        // Held from the status check to the registration: if SetLoadStatus could store LOADED in
        // between, its walk would miss this listener and the object would stay watched.
        std::lock_guard<std::mutex> status(LoadStatusMutex());
        const int current = object->GetLoadStatus();
        if (current == LOADED)
            return;
        if (IsFailure(current)) {
            failure = current;
        } else {
            std::lock_guard<std::mutex> lock(mMutex);
            if (std::find(mWatched.begin(), mWatched.end(), object) == mWatched.end()) {
                mWatched.push_back(object);
                // The weight stays in the total after its load ends: with weights 100 and 50 the
                // total remains 150 until the second load has ended too.
                mTotalWeight += object->GetLoadWeight();
            }
            object->AddLoadStatusListener(this);
            progress = mProgress;
            total = mTotalWeight;
            restart = mWatched.size() == 1;
        }
    }
    if (failure != 0) {
        // A failed object is not put in the list, so this path does not lead to AllLoaded.
        LoadFailed(object, failure);
        return;
    }
    if (progress != nullptr)
        progress->SetTotal(total, restart);
}

void PoolObject::LoadStatusListener::ObjectStatusChanged(PoolObject* object, int status)
{
    bool empty = false;
    LoadProgressItem* progress = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // SetLoadStatus calls this from the object's walk, so the entry there is cleared now and
        // erased when the walk ends.
        object->RemoveLoadStatusListener(this);
        mWatched.erase(std::remove(mWatched.begin(), mWatched.end(), object), mWatched.end());
        empty = mWatched.empty();
        if (empty) {
            mTotalWeight = 0;
            progress = mProgress;
        }
    }
    if (progress != nullptr)
        progress->SetComplete();
    // A failed last load triggers both hooks, LoadFailed first.
    if (IsFailure(status))
        LoadFailed(object, status);
    if (empty)
        AllLoaded();
}

void PoolObject::LoadStatusListener::StopWatchingAll()
{
    LoadProgressItem* progress = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        while (!mWatched.empty()) {
            mWatched.back()->RemoveLoadStatusListener(this);
            mWatched.pop_back();
        }
        mTotalWeight = 0;
        progress = mProgress;
    }
    if (progress != nullptr)
        progress->SetComplete();
}

void PoolObject::LoadStatusListener::ResetWatching()
{
    // Objects that are gone have already left the list (ForgetObject), so
    // what is left are live objects: leaving this listener in their lists
    // would have them call it after it is destroyed.
    StopWatchingAll();
}

// The object's destructor has already cleared its entry for this listener, so only this side is
// left to update; the pointer is compared, not dereferenced.
void PoolObject::LoadStatusListener::ForgetObject(PoolObject* object)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mWatched.erase(std::remove(mWatched.begin(), mWatched.end(), object), mWatched.end());
}

LoadProgressItem* PoolObject::LoadStatusListener::GetProgressItem()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mProgress;
}

void PoolObject::LoadStatusListener::SetProgressItem(LoadProgressItem* progress)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mProgress = progress;
}

bool PoolObject::LoadStatusListener::IsWatching(const PoolObject* object)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return std::find(mWatched.begin(), mWatched.end(), object) != mWatched.end();
}

int PoolObject::LoadStatusListener::GetWatchedCount()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<int>(mWatched.size());
}

std::int64_t PoolObject::LoadStatusListener::GetTotalLoadWeight()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTotalWeight;
}

} // namespace Quorvane
