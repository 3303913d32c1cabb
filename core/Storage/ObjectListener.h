#pragma once

#include <vector>

namespace Quorvane {

class Object;

// Observer of objects, known inside the object model as `Object::Listener`.
//
// Register with Object::AddListener. Every slot defaults to doing nothing.
// Slots are called on the thread that made the change, with no lock of the
// object model held, so a callback may add or remove listeners (itself
// included), change objects and cause further notifications.
//
// The destructor does not detach the listener: its owner removes it from
// every object first (ServerObjectListener does this for itself).
class ObjectListener {
public:
    virtual ~ObjectListener() = default;

    // The object is being destroyed: its children and parent have let it go
    // already. Drop every pointer to it.
    virtual void ObjectDeleted(Object* object) {}
    virtual void ObjectEnablementChanged(Object* object) {}
    virtual void ObjectRenamed(Object* object) {}
    virtual void ObjectValueAboutToChange(Object* object) {}
    virtual void ObjectValueChanged(Object* object) {}
    virtual void ObjectValueDescriptorReassigned(Object* object) {}
    virtual void ObjectInfoChanged(Object* object) {}
    virtual void ObjectDatabaseIdChanged(Object* object) {}
    // A recall of the object's stored state began and ended. Only remote
    // objects of the desktop client tell them (the instrument announces
    // them to its peers); the instrument's own objects never do.
    virtual void ObjectRecallStarted(Object* object) {}
    virtual void ObjectRecallCompleted(Object* object) {}
    // The child at `index` is about to be replaced; `child` is the old one.
    virtual void ChildAboutToChange(Object* parent, int index, Object* child) {}
    // The child at `index` was replaced; `child` is the old one.
    virtual void ChildChanged(Object* parent, int index, Object* child) {}
    virtual void ChildAdded(Object* parent, int index, int count) {}
    // `count` children were removed from `index` on.
    virtual void ChildRemoved(Object* parent, int index, int count) {}
    // Entry i is the new index of the child that was at index i.
    virtual void ChildRearranged(Object* parent, const std::vector<int>& newPositions) {}
};

} // namespace Quorvane
