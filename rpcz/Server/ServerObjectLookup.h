#pragma once

#include "rpcz/Server/ObjectFinder.h"

namespace Quorvane {

class Object;
class ServerObject;

// The lookup of objects by full path from the root of the tree that clients
// see (the engine context's server root) and by id in the root's engine
// context's object directory, for the server to answer ObjectFinder with.
//
// An object found that stands for another one (an alias, whose
// GetReferencedObject answers another object) is resolved to that object,
// so that clients always address, read and edit the object itself; the
// resolved object is the one marked published. A found object that is no
// ServerObject counts as not found.
//
// Threads: RPC workers (or any thread with the engine context installed),
// holding the object-tree lock.
class ServerObjectLookup final : public ObjectFinder {
public:
    // `root` must outlive the lookup.
    explicit ServerObjectLookup(ServerObject& root) : mRoot(root) {}
    ServerObjectLookup(const ServerObjectLookup&) = delete;
    ServerObjectLookup& operator=(const ServerObjectLookup&) = delete;

    // Pieces are walked as Object::FindObjectByPath walks them (empty names
    // skipped, ".." to the parent); null for a null path.
    ServerObject* FindObjectByFullPath(const char* path) override;
    ServerObject* FindObject(const ZarnProtocolMessage::ObjectPath& path) override;

    ServerObject& GetRoot() const { return mRoot; }

private:
    // The object `found` stands for, marked published; null for null.
    static ServerObject* Publish(Object* found);

    ServerObject& mRoot;
};

} // namespace Quorvane
