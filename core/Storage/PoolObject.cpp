#include "Storage/PoolObject.h"

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"

namespace Quorvane {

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
        int count = mReferences.load(std::memory_order_acquire);
        while (count > 0 && !mReferences.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
        }
        return;
    }
    // Tree lock first, then (inside ObjectReleased) the pool mutex.
    ObjectTreeLock::WriteGuard tree(pool->GetManager().GetTreeLock());
    const int count = mReferences.load(std::memory_order_acquire);
    if (count > 0)
        mReferences.store(count - 1, std::memory_order_release);
    if (count <= 1)
        pool->ObjectReleased(this, discardNow);
}

bool PoolObject::IsInPool() const
{
    return mPool != nullptr && mPool->ContainsObject(this);
}

} // namespace Quorvane
