#include "Storage/DynamicObjectPoolBase.h"

#include <memory>
#include <vector>

#include "Engine/Context/ObjectTreeLock.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObject.h"
#include "Storage/PoolObjectLoadStatusListener.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

DynamicObjectPoolBase::DynamicObjectPoolBase(const char* name, DynamicObjectPoolManager& manager)
    : mName(name != nullptr ? name : ""), mManager(manager)
{
}

DynamicObjectPoolBase::~DynamicObjectPoolBase()
{
    ObjectTreeLock::WriteGuard tree(mManager.GetTreeLock());
    // The objects go outside the pool's mutex (see MakeUnfiledObject).
    std::map<std::int64_t, PoolObject*> keyed;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        keyed.swap(mObjects);
    }
    for (auto& [id, object] : keyed) {
        mManager.RemoveUnused(object);
        mManager.GetLoader().CancelLoad(object, true);
        delete object;
    }
    // Objects of this pool whose key another object took (ChangeId) and
    // that nobody held wait in the manager's cache, keyed nowhere: they go
    // with the pool rather than outlive it there.
    std::vector<PoolObject*> unkeyed;
    for (PoolObject* object = mManager.GetNewestUnused(); object != nullptr; object = object->mNext) {
        if (object->mPool == this)
            unkeyed.push_back(object);
    }
    for (PoolObject* object : unkeyed) {
        mManager.RemoveUnused(object);
        // The loader deletes a dying one itself.
        const bool dying = object->IsDying();
        mManager.GetLoader().CancelLoad(object, true);
        if (!dying)
            delete object;
    }
}

PoolObject* DynamicObjectPoolBase::FileObject(PoolObject* object, std::int64_t id)
{
    object->mPool = this;
    object->mId = id;
    object->ObjectMade();
    mObjects[id] = object;
    return object;
}

PoolObject* DynamicObjectPoolBase::FindObject(std::int64_t id, int priority,
                                              PoolObject::LoadStatusListener* listener)
{
    ObjectTreeLock::WriteGuard tree(mManager.GetTreeLock());
    PoolObject* object = nullptr;
    bool load = priority != PoolObjectLoader::kNoLoad;
    {
        // Not held for the load: a load that runs at once waits for the
        // sub-rate pass, and a database write that holds the transaction
        // fifo's lock files the object under its new id with this one.
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (auto found = mObjects.find(id); found != mObjects.end()) {
            object = found->second;
            mManager.RemoveUnused(object);
            load = load && object->GetLoadStatus() != PoolObject::LOADED;
            // The reference is taken before the load: a load that runs at
            // once may discard the object, and the loader leaves a held
            // object alive. The caller then gets it dying and no longer
            // keyed; its last Release deletes it.
            object->mReferences.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    if (object == nullptr) {
        std::unique_ptr<PoolObject> made = MakeUnfiledObject();
        if (!made)
            return nullptr;
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (auto found = mObjects.find(id); found != mObjects.end()) {
            // Filed under the id meanwhile (a database write's ChangeId).
            object = found->second;
            mManager.RemoveUnused(object);
            load = load && object->GetLoadStatus() != PoolObject::LOADED;
        } else {
            object = FileObject(made.release(), id);
        }
        object->mReferences.fetch_add(1, std::memory_order_acq_rel);
    }
    if (load)
        mManager.GetLoader().RequestLoad(object, priority);
    if (listener != nullptr && object->GetLoadStatus() != PoolObject::LOADED)
        listener->Watch(object);
    return object;
}

void DynamicObjectPoolBase::Preload(std::int64_t id)
{
    ObjectTreeLock::WriteGuard tree(mManager.GetTreeLock());
    PoolObject* object = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (auto found = mObjects.find(id); found != mObjects.end())
            object = found->second;
    }
    if (object == nullptr) {
        std::unique_ptr<PoolObject> made = MakeUnfiledObject();
        if (!made)
            return;
        bool filed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mMutex);
            if (auto found = mObjects.find(id); found != mObjects.end()) {
                object = found->second;  // filed under the id meanwhile
            } else {
                object = FileObject(made.release(), id);
                filed = true;
                // Held across the load for the same reason as in
                // FindObject; the reference is dropped without telling the
                // pool.
                object->mReferences.fetch_add(1, std::memory_order_acq_rel);
            }
        }
        if (filed) {
            mManager.GetLoader().RequestLoad(object, PoolObjectLoader::kLoadQueued);
            object->mReferences.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    if (object->GetReferenceCount() != 0)
        return;
    if (object->IsDying())
        mManager.GetLoader().CancelLoad(object, true);  // discarded during its load: deleted now
    else
        mManager.AddUnused(object);
}

std::unique_ptr<PoolObject> DynamicObjectPoolBase::MakeUnfiledObject()
{
    // Not under the pool's mutex, which is taken last: a new object takes
    // its id from the context's object directory (as a deleted one leaves
    // it), whose lock a sub-rate task holds while it waits for the
    // transaction fifo, whose lock a database write holds while it files
    // objects here (ChangeId). At the maximum count the oldest unused object
    // goes first, outside the mutex too.
    if (mMaximumObjects != 0 && GetObjectCount() >= static_cast<std::size_t>(mMaximumObjects))
        mManager.FreeOldestUnused();
    return std::unique_ptr<PoolObject>(NewObject());
}

bool DynamicObjectPoolBase::Contains(std::int64_t id)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mObjects.count(id) != 0;
}

bool DynamicObjectPoolBase::ContainsObject(const PoolObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    auto found = mObjects.find(object->GetId());
    return found != mObjects.end() && found->second == object;
}

void DynamicObjectPoolBase::ChangeId(PoolObject* object, std::int64_t oldId, std::int64_t newId)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The object leaves the key it is filed under as well as `oldId`: a
    // caller's old id (a record's previous row id) need not be that key, and
    // an object left under two keys would be deleted twice with the pool.
    for (const std::int64_t key : {object->mId, oldId}) {
        if (auto found = mObjects.find(key); found != mObjects.end() && found->second == object)
            mObjects.erase(found);
    }
    object->mId = newId;
    mObjects[newId] = object;
}

void DynamicObjectPoolBase::Discard(PoolObject* object)
{
    ObjectTreeLock::WriteGuard tree(mManager.GetTreeLock());
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mManager.RemoveUnused(object);
        object->mDying.store(true, std::memory_order_release);
        if (auto found = mObjects.find(object->GetId()); found != mObjects.end() && found->second == object)
            mObjects.erase(found);
    }
    mManager.GetLoader().CancelLoad(object, true);
}

bool DynamicObjectPoolBase::ObjectReleased(PoolObject* object, bool discardNow)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        auto found = mObjects.find(object->GetId());
        if (found != mObjects.end() && found->second == object) {
            if (!discardNow) {
                mManager.AddUnused(object);
                return false;
            }
        } else {
            // Re-keyed, replaced or discarded while held.
            mManager.RemoveUnused(object);
            object->mDying.store(true, std::memory_order_release);
            discardNow = false;
        }
    }
    // Outside the pool's mutex (see MakeUnfiledObject).
    if (discardNow)
        Discard(object);
    else
        mManager.GetLoader().CancelLoad(object, true);  // the loader deletes it (once a running load has ended)
    return true;
}

std::size_t DynamicObjectPoolBase::GetObjectCount()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mObjects.size();
}

} // namespace Quorvane
