#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

class DynamicObjectPoolBase;

// A large loadable object shared by reference count inside an object pool
// under a numeric id. When the last reference goes, the pool either keeps it
// loaded as an unreferenced (cached) object or discards it.
//
// Pooled classes inherit this beside their object-tree base. AddReference
// and Release take the engine's object-tree write lock (recursively) before
// the pool's mutex, never the other way round.
class PoolObject {
public:
    enum LoadStatus : int {
        NOT_LOADED = 0,
        LOADING = 1,
        LOADED = 2,
        FAILED_NO_MEMORY = 3,
        FAILED = 4,
        ABORTED = 5,
    };

    PoolObject() = default;
    PoolObject(const PoolObject&) = delete;
    PoolObject& operator=(const PoolObject&) = delete;
    virtual ~PoolObject() = default;

    // A pool has made this object and set its pool and id.
    virtual void ObjectMade() {}
    // Loads the object; returns the new load status (LOADED on success). It
    // should return ABORTED soon after *abort becomes true.
    virtual int DoBackgroundLoad(volatile bool* abort) = 0;
    // What the load adds to a progress total.
    virtual int GetLoadWeight() const { return 0; }

    // Under the tree write lock. Release drops one reference (none below 0);
    // at 0 the pool decides (ObjectReleased), and the object may be deleted
    // before Release returns. An object outside a pool is never deleted here.
    void AddReference();
    void Release(bool discardNow = false);

    DynamicObjectPoolBase* GetPool() const { return mPool; }
    std::int64_t GetId() const { return mId; }
    int GetReferenceCount() const { return mReferences.load(std::memory_order_acquire); }
    int GetLoadStatus() const { return mStatus.load(std::memory_order_acquire); }
    void SetLoadStatus(int status) { mStatus.store(status, std::memory_order_release); }
    bool IsDying() const { return mDying.load(std::memory_order_acquire); }
    // The pool still maps this object's id to this object.
    bool IsInPool() const;

private:
    friend class DynamicObjectPoolBase;
    friend class DynamicObjectPoolManager;

    DynamicObjectPoolBase* mPool = nullptr;
    std::int64_t mId = 0;
    std::atomic<int> mReferences{0};
    std::atomic<int> mStatus{NOT_LOADED};
    std::atomic<bool> mDying{false};
    // Links of the manager's list of unreferenced objects (tree lock).
    PoolObject* mNext = nullptr;
    PoolObject* mPrevious = nullptr;
    bool mInUnusedList = false;
};

} // namespace Quorvane
