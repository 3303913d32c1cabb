#include "Storage/ServerObjectListener.h"

#include "Storage/ServerObject.h"

namespace Quorvane {

ServerObjectListener::~ServerObjectListener()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mObject != nullptr)
        mObject->RemoveListener(this);
    mObject = nullptr;
}

void ServerObjectListener::SetServerObject(ServerObject* object, bool objectGone)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (object == mObject)
        return;
    if (mObject != nullptr && !objectGone)
        mObject->RemoveListener(this);
    mObject = object;
    if (mObject != nullptr)
        mObject->AddListener(this);
}

void ServerObjectListener::ObjectDeleted(Object* object)
{
    // Held across the unbinding, so that a rebinding on another thread
    // cannot slip in between the test and the unbinding.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (object != nullptr && static_cast<Object*>(mObject) == object)
        SetServerObject(nullptr, true);
}

ServerObject* ServerObjectListener::GetServerObject() const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mObject;
}

Object* ServerObjectListener::GetChildContentObject(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mObject == nullptr)
        return nullptr;
    Object* child = mObject->GetChildObject(index);
    return child != nullptr ? child->FindChildByName("Object") : nullptr;
}

} // namespace Quorvane
