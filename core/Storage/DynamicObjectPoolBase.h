#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Quorvane {

class DynamicObjectPoolManager;
class PoolObject;

// A pool of objects of one class keyed by int64 id (as a rule their sound
// database row id), sharing the manager's cache of unreferenced objects.
//
// Lock order: every path that needs both takes the object-tree write lock
// first and the pool's recursive mutex second (FindObject and Preload as
// well as Release and ObjectReleased), so no two of them can deadlock.
class DynamicObjectPoolBase {
public:
    DynamicObjectPoolBase(const char* name, DynamicObjectPoolManager& manager);
    // Deletes the objects still keyed (they must have no holders left).
    virtual ~DynamicObjectPoolBase();

    // The object for `id` with one reference taken, made when missing; its
    // load is requested with `priority` unless that is PoolObjectLoader::kNoLoad
    // or it is loaded. Null when no object could be made.
    PoolObject* FindObject(std::int64_t id, int priority);
    // Makes the object and requests its load (priority 0) when missing;
    // takes no reference. An object without holders goes into the cache.
    void Preload(std::int64_t id);
    bool Contains(std::int64_t id);
    bool ContainsObject(const PoolObject* object);
    void ChangeId(PoolObject* object, std::int64_t oldId, std::int64_t newId);
    // Marks it dying, removes its id and lets the loader cancel (and delete) it.
    void Discard(PoolObject* object);

    // The last reference went (the caller holds the tree write lock). Deletes
    // an object no longer keyed to itself; with discardNow discards it;
    // otherwise caches it. True when the object is gone.
    virtual bool ObjectReleased(PoolObject* object, bool discardNow);

    const std::string& GetName() const { return mName; }
    std::size_t GetObjectCount();
    // 0: no limit.
    void SetMaximumObjectCount(int count) { mMaximumObjects = count; }
    DynamicObjectPoolManager& GetManager() const { return mManager; }

protected:
    // A new object of the pool's class, with no parent.
    virtual PoolObject* NewObject() = 0;

private:
    // Caller holds the pool mutex.
    PoolObject* MakeObject(std::int64_t id);

    std::string mName;
    DynamicObjectPoolManager& mManager;
    std::recursive_mutex mMutex;
    std::map<std::int64_t, PoolObject*> mObjects;
    int mMaximumObjects = 0;
};

// A pool of T (a PoolObject with a default constructor).
template <class T>
class DynamicObjectPool : public DynamicObjectPoolBase {
public:
    using DynamicObjectPoolBase::DynamicObjectPoolBase;

    T* Find(std::int64_t id, int priority) { return static_cast<T*>(FindObject(id, priority)); }

protected:
    PoolObject* NewObject() override { return new T(); }
};

} // namespace Quorvane
