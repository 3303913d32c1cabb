/*
 * Takes and gives back counted object references; copy assignment goes through move assignment,
 * which releases the old object through Reset.
 */
#include "Storage/ObjectReference.h"

#include <utility>

#include "Storage/Object.h"

namespace Quorvane {

ObjectReference::ObjectReference(Object* object) : mObject(object)
{
    if (mObject)
        mObject->AddReference();
}

ObjectReference::ObjectReference(const ObjectReference& other) : ObjectReference(other.mObject) {}

ObjectReference& ObjectReference::operator=(const ObjectReference& other)
{
    if (this != &other) {
        // The copy adds its reference before the old one is released, so an object held by both
        // sides stays counted throughout.
        ObjectReference copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ObjectReference& ObjectReference::operator=(ObjectReference&& other) noexcept
{
    if (this != &other) {
        Reset();
        mObject = other.mObject;
        other.mObject = nullptr;
    }
    return *this;
}

void ObjectReference::Reset()
{
    Object* object = mObject;
    // Cleared before Release, so a call that comes back to this reference finds it empty and
    // cannot release twice.
    mObject = nullptr;
    if (object)
        object->Release();
}

} // namespace Quorvane
