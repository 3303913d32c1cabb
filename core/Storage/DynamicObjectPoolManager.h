#pragma once

namespace Quorvane {

class ObjectTreeLock;
class PoolObject;
class PoolObjectLoader;

// Keeps the unreferenced objects of all pools in one list, newest first, and
// frees the oldest first. AddUnused, RemoveUnused and FreeOldestUnused take
// the object-tree write lock (recursively).
class DynamicObjectPoolManager {
public:
    DynamicObjectPoolManager(ObjectTreeLock& treeLock, PoolObjectLoader& loader);
    // Discards every unreferenced object.
    ~DynamicObjectPoolManager();

    void AddUnused(PoolObject* object);
    void RemoveUnused(PoolObject* object);
    // Discards the oldest unreferenced object; false when there is none or
    // the loader is loading it on this very thread.
    bool FreeOldestUnused();
    // Takes no lock: for shut-down.
    void FreeAllUnused();

    PoolObject* GetNewestUnused() const { return mHead; }
    PoolObject* GetOldestUnused() const { return mTail; }
    ObjectTreeLock& GetTreeLock() const { return mTreeLock; }
    PoolObjectLoader& GetLoader() const { return mLoader; }

private:
    void Unlink(PoolObject* object);

    ObjectTreeLock& mTreeLock;
    PoolObjectLoader& mLoader;
    PoolObject* mHead = nullptr;
    PoolObject* mTail = nullptr;
};

} // namespace Quorvane
