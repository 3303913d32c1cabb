/*
 * Remembers an object by pointer and, for a server object, also by context and id, so that Get can
 * pick whichever is still valid.
 */
#include "UI/Panel/WeakObjectReference.h"

#include "Engine/Context/Context.h"
#include "Storage/ObjectTreeEditCount.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"

namespace Quorvane {

WeakObjectReference::WeakObjectReference(Object* object)
    : mObject(object)
    , mEditCount(ObjectTreeEditCount::Current())
{
    if (ServerObject* server = AsServerObject(object)) {
        mContext = &server->GetContext();
        mId = server->GetID();
    }
}

Object* WeakObjectReference::Get() const
{
    if (mObject == nullptr)
        return nullptr;
    // This test must come before the pointer is used, because after an edit it may dangle and only
    // the id lookup counts.
    if (ObjectTreeEditCount::Current() == mEditCount)
        return mObject;
    if (mContext == nullptr)
        return nullptr;
    ServerObject* found = mContext->FindObject(mId);
    return found != nullptr ? static_cast<Object*>(found) : nullptr;
}

} // namespace Quorvane
