/*
 * Loads the first few wave-motion ids on the calling thread and holds the objects until the hooks
 * are destroyed. The pool is looked up on first need and then kept. LoadWaveMotionData collects
 * objects in mPreloaded, and the destructor releases them.
 */
#include "Bank/WaveTable/WaveMotionPreloadHooks.h"

#include <algorithm>
#include <string>

#include "Bank/Loading/ProgressItem.h"
#include "Bank/WaveTable/WaveMotionData.h"
#include "Bank/WaveTable/WaveMotionDataPool.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

WaveMotionPreloadHooks::WaveMotionPreloadHooks(WaveMotionDataPool* pool) : mPool(pool) {}

WaveMotionPreloadHooks::~WaveMotionPreloadHooks()
{
    if (mPreloaded.empty())
        return;
    // mPool is set here: objects get into mPreloaded only after GetPool has returned a pool.
    ObjectTreeLock::WriteGuard tree(mPool->GetManager().GetTreeLock());
    for (WaveMotionData* data : mPreloaded)
        data->Release();
    mPreloaded.clear();
}

WaveMotionDataPool* WaveMotionPreloadHooks::GetPool()
{
    if (mPool == nullptr)
        mPool = WaveMotionDataPool::GetInstance();
    return mPool;
}

std::int64_t WaveMotionPreloadHooks::GetTotalWaveMotionDataSize()
{
    WaveMotionDataPool* pool = GetPool();
    return pool != nullptr ? pool->GetTotalDataSize() : 0;
}

void WaveMotionPreloadHooks::LoadWaveMotionData(ProgressItem& progress, std::atomic<bool>* cancel)
{
    WaveMotionDataPool* pool = GetPool();
    if (pool == nullptr)
        return;
    for (int id = 0; id < kPreloadedCount; ++id) {
        if (cancel != nullptr && *cancel)
            return;
        const std::string path = pool->GetFilePath(id);
        if (path.empty())
            continue;
        // Taken anew for each id, so other users of the tree can get in between two loads.
        ObjectTreeLock::WriteGuard tree(pool->GetManager().GetTreeLock());
        WaveMotionData* data = pool->Find(id, PoolObjectLoader::kNoLoad);
        if (data == nullptr)
            continue;
        // An object already loaded is not read again and adds no progress; one left failed or
        // aborted is tried again.
        if (data->GetLoadStatus() != PoolObject::LOADED) {
            const int status = data->LoadFromFile(path, cancel,
                [&progress](std::int64_t bytes) { progress.AddProgress(bytes); });
            data->SetLoadStatus(status);
        }
        // On a repeated call the object is already held, so the extra hold is given back and the
        // destructor's single Release per object stays right.
        if (std::find(mPreloaded.begin(), mPreloaded.end(), data) != mPreloaded.end())
            data->Release();
        else
            mPreloaded.push_back(data);
    }
}

} // namespace Quorvane
