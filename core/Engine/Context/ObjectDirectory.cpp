/*
 * Keeps the id counter and the id-to-object map in step by doing the work of each method under the
 * edit mutex.
 */
#include "Engine/Context/ObjectDirectory.h"

namespace Quorvane {

ObjectId ObjectDirectory::TakeNextId(ServerObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(mEditMutex);
    const ObjectId id = mNextId++;
    mObjects[id] = object;
    return id;
}

void ObjectDirectory::Erase(ObjectId id)
{
    std::lock_guard<std::recursive_mutex> lock(mEditMutex);
    mObjects.erase(id);
}

ServerObject* ObjectDirectory::Find(ObjectId id) const
{
    std::lock_guard<std::recursive_mutex> lock(mEditMutex);
    const auto it = mObjects.find(id);
    return it == mObjects.end() ? nullptr : it->second;
}

ObjectId ObjectDirectory::PeekNextId() const
{
    std::lock_guard<std::recursive_mutex> lock(mEditMutex);
    // Just a snapshot unless the caller holds the edit mutex, since another thread may take this
    // id next.
    return mNextId;
}

std::size_t ObjectDirectory::GetCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mEditMutex);
    return mObjects.size();
}

} // namespace Quorvane
