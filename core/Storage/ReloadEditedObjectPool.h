#pragma once

#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"

namespace Quorvane {

// A pool of objects that their holders edit in place (performances): when
// the last holder lets a loaded object go with edits unsaved, the cached
// object must not keep them, so its edit history is cleared, it is marked
// not loaded and its reload is requested (priority 0). An object with no
// unsaved edits stays cached as it is.
//
// T is a PoolObject with
//   bool HasUnsavedEdits();    // its undo manager is dirty, or it is marked changed
//   void ClearUndoHistory();   // forgets the edit history
// Both are called with the object-tree write lock held; the reload is
// requested outside the pool mutex, as every load is.
template <class T>
class ReloadEditedObjectPool : public DynamicObjectPool<T> {
public:
    using DynamicObjectPool<T>::DynamicObjectPool;

    bool ObjectReleased(PoolObject* object, bool discardNow) override
    {
        if (DynamicObjectPoolBase::ObjectReleased(object, discardNow))
            return true;
        T* edited = static_cast<T*>(object);
        if (object->GetLoadStatus() == PoolObject::LOADED && edited->HasUnsavedEdits()) {
            edited->ClearUndoHistory();
            object->SetLoadStatus(PoolObject::NOT_LOADED);
            this->GetManager().GetLoader().RequestLoad(object, PoolObjectLoader::kLoadQueued);
        }
        return false;
    }
};

} // namespace Quorvane
