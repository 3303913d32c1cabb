/*
 * Keeps the registered objects in a doubly linked list, newest at the front, so that an object can
 * take itself out from any position. One mutex guards the links, the flags and the count.
 */
#include "System/DeletedAtShutdown.h"

#include <mutex>

namespace Quorvane {

namespace {

struct Registry {
    std::recursive_mutex mutex;
    DeletedAtShutdown* front = nullptr;
    std::size_t count = 0;
};

Registry& GetRegistry()
{
    // Never destroyed: singletons may register or unregister during the
    // destruction of statics.
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

DeletedAtShutdown::DeletedAtShutdown()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    mNext = registry.front;
    if (mNext != nullptr)
        mNext->mPrevious = this;
    registry.front = this;
    mRegistered = true;
    ++registry.count;
}

DeletedAtShutdown::~DeletedAtShutdown()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    // DeleteAll has already unlinked this object and cleared its links. Going on would set the
    // front to null and lose the objects still registered.
    if (!mRegistered)
        return;
    if (mPrevious != nullptr)
        mPrevious->mNext = mNext;
    else
        registry.front = mNext;
    if (mNext != nullptr)
        mNext->mPrevious = mPrevious;
    mPrevious = mNext = nullptr;
    mRegistered = false;
    --registry.count;
}

void DeletedAtShutdown::DeleteAll()
{
    Registry& registry = GetRegistry();
    for (;;) {
        DeletedAtShutdown* object;
        {
            std::lock_guard lock(registry.mutex);
            object = registry.front;
            if (object == nullptr)
                return;
            // Unlink first: its destructor then finds nothing to remove.
            registry.front = object->mNext;
            if (registry.front != nullptr)
                registry.front->mPrevious = nullptr;
            object->mPrevious = object->mNext = nullptr;
            object->mRegistered = false;
            --registry.count;
        }
        // Runs after the lock's block has ended. The front is read afresh in the next round, so
        // objects that this destructor registers or deletes are taken into account.
        delete object;
    }
}

std::size_t DeletedAtShutdown::GetRegisteredCount()
{
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.count;
}

} // namespace Quorvane
