#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "Storage/PoolObject.h"

namespace Quorvane {

class DynamicObjectPoolManager;

// A pool of objects of one class keyed by int64 id (as a rule their sound
// database row id), sharing the manager's cache of unreferenced objects.
//
// Lock order: every path that needs both takes the object-tree write lock
// first and the pool's recursive mutex second (FindObject and Preload as
// well as Release and ObjectReleased), so no two of them can deadlock. The
// pool's mutex guards the id map only and is taken last: objects are made,
// loaded and deleted outside it, since making and deleting a server object
// takes the object directory's lock, which is held with the transaction
// fifo's while a database write files an object under its new id here
// (ChangeId). The load-status locks of the pooled objects and their
// listeners come after the tree lock.
class DynamicObjectPoolBase {
public:
    DynamicObjectPoolBase(const char* name, DynamicObjectPoolManager& manager);
    // Deletes the objects still keyed and the unheld ones of this pool that
    // lost their key to another (they must have no holders left).
    virtual ~DynamicObjectPoolBase();

    // The object for `id` with one reference taken, made when missing; its
    // load is requested with `priority` unless that is PoolObjectLoader::kNoLoad
    // or it is loaded. A `listener` (may be null) then watches it unless it is
    // loaded. Null when no object could be made. When a load that ran at
    // once discarded the object, it is returned held but dying and no longer
    // keyed; its last Release deletes it.
    PoolObject* FindObject(std::int64_t id, int priority, PoolObject::LoadStatusListener* listener = nullptr);
    // Makes the object and requests its load (priority 0) when missing;
    // takes no reference. An object without holders goes into the cache.
    void Preload(std::int64_t id);
    bool Contains(std::int64_t id);
    bool ContainsObject(const PoolObject* object);
    // Files `object` under `newId` only: it leaves its current key (and
    // `oldId`, when that maps to it). Another object keyed under `newId` is
    // no longer keyed: its last Release deletes it, or, held by nobody, it
    // stays cached until it is freed or the pool goes.
    void ChangeId(PoolObject* object, std::int64_t oldId, std::int64_t newId);
    // Marks it dying, removes its id and lets the loader cancel it; the
    // loader deletes it once it neither loads nor is held.
    void Discard(PoolObject* object);

    // The last reference went (the caller holds the tree write lock). An
    // object no longer keyed to itself goes to the loader to be deleted
    // (at once unless a load of it still runs); with discardNow it is
    // discarded; otherwise cached. True when the object is gone (or going).
    // Call it without the pool's mutex held: it may delete the object.
    virtual bool ObjectReleased(PoolObject* object, bool discardNow);

    const std::string& GetName() const { return mName; }
    std::size_t GetObjectCount();
    // 0: no limit.
    void SetMaximumObjectCount(int count) { mMaximumObjects = count; }
    int GetMaximumObjectCount() const { return mMaximumObjects; }
    DynamicObjectPoolManager& GetManager() const { return mManager; }

protected:
    // A new object of the pool's class, named GetNewObjectName(), with no
    // parent; null when none can be made.
    virtual PoolObject* NewObject() = 0;
    // The name a new object gets ("Pool Object"); the text must outlive the
    // objects.
    virtual const char* GetNewObjectName() const { return "Pool Object"; }

    // Guards the id map; pools that add to ObjectReleased hold it around
    // their own reading of the map, never around the base rule, a load or
    // a deletion.
    std::recursive_mutex& GetMutex() { return mMutex; }

private:
    // A new object, not filed yet; the caller holds no pool mutex.
    std::unique_ptr<PoolObject> MakeUnfiledObject();
    // Files a new object under `id` (freeing the oldest unused one first at
    // the maximum count). Caller holds the pool mutex.
    PoolObject* FileObject(PoolObject* object, std::int64_t id);

    std::string mName;
    DynamicObjectPoolManager& mManager;
    std::recursive_mutex mMutex;
    std::map<std::int64_t, PoolObject*> mObjects;
    int mMaximumObjects = 0;
};

// A pool of T, a PoolObject constructed from its name (a const char*) or,
// failing that, by its default constructor.
template <class T>
class DynamicObjectPool : public DynamicObjectPoolBase {
public:
    using DynamicObjectPoolBase::DynamicObjectPoolBase;

    T* Find(std::int64_t id, int priority, PoolObject::LoadStatusListener* listener = nullptr)
    {
        return static_cast<T*>(FindObject(id, priority, listener));
    }

protected:
    PoolObject* NewObject() override
    {
        if constexpr (std::is_constructible_v<T, const char*>)
            return new T(GetNewObjectName());
        else
            return new T();
    }
};

} // namespace Quorvane
