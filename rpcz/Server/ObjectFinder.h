#pragma once

namespace ZarnProtocolMessage {
class ObjectPath;
} // namespace ZarnProtocolMessage

namespace Quorvane {

class ServerObject;

// How the RPC services find the objects that clients address. The server
// implements it (ServerObjectLookup does the work over the tree's root).
//
// Every object found is marked published (Object::MarkPublished, with its
// ancestors), so its later changes reach the clients. No reference is taken
// on it: the caller uses it only while it holds the engine context's
// object-tree lock. RPC worker threads, with the engine context installed.
class ObjectFinder {
public:
    virtual ~ObjectFinder() = default;

    // `path` is a full path: names from the root, each after a "|" (the
    // empty text names the root). Null when a step finds nothing.
    virtual ServerObject* FindObjectByFullPath(const char* path) = 0;
    // By id in the engine context's object directory (takes the edit mutex,
    // recursively) or by full path; null for an unset address or no object.
    virtual ServerObject* FindObject(const ZarnProtocolMessage::ObjectPath& path) = 0;
};

} // namespace Quorvane
