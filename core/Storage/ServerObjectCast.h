#pragma once

namespace Quorvane {

class Object;
class ServerObject;

// dynamic_cast<ServerObject*>(object), answered from the object's dynamic
// type: the cast is made once per type and thread, and then the answer is
// kept. The tree's objects are deep template hierarchies, and a plain
// dynamic_cast compares the type names of every level on each call, which
// made it the largest cost of binding a panel section to its objects.
//
// Null for null and for anything that is not a ServerObject (a
// RemoteObject). Threads: any; each thread keeps its own answers.
ServerObject* AsServerObject(Object* object);

} // namespace Quorvane
