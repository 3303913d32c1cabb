#pragma once

#include <atomic>
#include <mutex>

#include "Storage/ObjectListener.h"

namespace Quorvane {

class ServerObject;

// A listener bound to one server object at a time: binding registers it
// with the object, rebinding or destroying it unregisters it, and the
// object's deletion unbinds it. Subclasses (panel sections and fields)
// override the slots they care about; one that overrides ObjectDeleted must
// call this class's version.
class ServerObjectListener : public ObjectListener {
public:
    ServerObjectListener() = default;
    explicit ServerObjectListener(ServerObject* object) { SetServerObject(object, false); }
    // Unregisters from the bound object.
    ~ServerObjectListener() override;
    ServerObjectListener(const ServerObjectListener&) = delete;
    ServerObjectListener& operator=(const ServerObjectListener&) = delete;

    // Unbinds the bound object (unregistering unless objectGone, which says
    // the object is being destroyed) and binds `object` (which may be null).
    // Nothing happens when `object` is bound already (tested without the
    // mutex first).
    virtual void SetServerObject(ServerObject* object, bool objectGone);

    // Unbinds when the bound object is the one being deleted.
    void ObjectDeleted(Object* object) override;

    // Read without the mutex: the object bound when asked (a rebinding
    // holds the mutex while it unregisters and registers; whoever needs the
    // object to stay bound while it works takes GetBindingMutex).
    ServerObject* GetServerObject() const { return mObject.load(std::memory_order_acquire); }

    // Child `index` of the bound object, and of that child its child
    // "Object" (the typed content of a dynamic slot); null when unbound or
    // when either is missing.
    Object* GetChildContentObject(int index) const;

protected:
    // The mutex that guards the bound object, for subclasses that rebind in
    // more steps than SetServerObject takes.
    std::recursive_mutex& GetBindingMutex() const { return mMutex; }

private:
    mutable std::recursive_mutex mMutex;
    std::atomic<ServerObject*> mObject{nullptr};
};

} // namespace Quorvane
