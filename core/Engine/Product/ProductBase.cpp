/*
 * Keeps pool objects alive through a list of raw pointers, in which each entry stands for one
 * reference, dropped on replacement or destruction.
 */
#include "Engine/Product/ProductBase.h"

#include <algorithm>

#include "Storage/PoolObject.h"

namespace Quorvane {

ProductBase::ProductBase() = default;

ProductBase::~ProductBase()
{
    for (PoolObject* object : mHeldObjects)
        object->Release();
    mHeldObjects.clear();
}

void ProductBase::HoldObject(PoolObject* object)
{
    if (object == nullptr)
        return;
    // Duplicates are not filtered: holding an object twice adds two references and two entries, so
    // the destructor releases it twice.
    object->AddReference();
    mHeldObjects.push_back(object);
}

void ProductBase::ReplaceHeldObject(PoolObject* oldObject, PoolObject* newObject)
{
    auto it = std::find(mHeldObjects.begin(), mHeldObjects.end(), oldObject);
    if (it == mHeldObjects.end() || oldObject == nullptr)
        return;
    oldObject->Release();
    // The pool objects take the object-tree write lock for their count.
    if (newObject != nullptr) {
        *it = newObject;
        newObject->AddReference();
    } else {
        mHeldObjects.erase(it);
    }
}

} // namespace Quorvane
