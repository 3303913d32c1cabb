/*
 * Ties a listener to an object through an atomic pointer that is read without a lock but changed
 * under a recursive mutex. Rebinding moves the registration and the pointer together, and a
 * deletion notice runs through the same path with no object left to unregister from.
 */
#include "Storage/ServerObjectListener.h"

#include "Storage/ServerObject.h"

namespace Quorvane {

ServerObjectListener::~ServerObjectListener()
{
    if (mObject.load(std::memory_order_acquire) == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (ServerObject* bound = mObject.load(std::memory_order_relaxed))
        bound->RemoveListener(this);
    mObject.store(nullptr, std::memory_order_release);
}

void ServerObjectListener::SetServerObject(ServerObject* object, bool objectGone)
{
    if (object == mObject.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    ServerObject* bound = mObject.load(std::memory_order_relaxed);
    // Tested again, since another thread may have rebound between the first test and the lock.
    if (object == bound)
        return;
    ServerObject::MoveListener(this, objectGone ? nullptr : bound, object,
                               [&] { mObject.store(object, std::memory_order_release); });
}

void ServerObjectListener::ObjectDeleted(Object* object)
{
    // Held across the unbinding, so that a rebinding on another thread
    // cannot slip in between the test and the unbinding.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // SetServerObject takes the mutex a second time on this thread, which works because it is
    // recursive.
    if (object != nullptr && static_cast<Object*>(mObject.load(std::memory_order_relaxed)) == object)
        SetServerObject(nullptr, true);
}

Object* ServerObjectListener::GetChildContentObject(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    ServerObject* bound = mObject.load(std::memory_order_relaxed);
    if (bound == nullptr)
        return nullptr;
    Object* child = bound->GetChildObject(index);
    return child != nullptr ? child->FindChildByName("Object") : nullptr;
}

} // namespace Quorvane
