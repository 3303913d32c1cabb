/*
 * Both lookups, by path and by id, end in Publish, which swaps an alias for the object it stands
 * for and marks the result published. The mark makes later changes of that object reach clients,
 * so a lookup also has this lasting effect.
 */
#include "rpcz/Server/ServerObjectLookup.h"

#include <mutex>

#include "API/Message/ObjectPath.pb.h"
#include "Engine/Context/Context.h"
#include "Storage/ObjectReference.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

ServerObject* ServerObjectLookup::FindObjectByFullPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    return Publish(mRoot.FindObjectByPath(path));
}

ServerObject* ServerObjectLookup::FindObject(const ZarnProtocolMessage::ObjectPath& path)
{
    using ZarnProtocolMessage::ObjectPath;
    switch (path.object_path_type_case()) {
    case ObjectPath::kId: {
        // Id 0 is what the notifications send for "no object", so it and negative ids are turned
        // away before the cast.
        if (path.id() <= 0)
            return nullptr;
        ServerObject* found = nullptr;
        {
            // Held for the directory search only and released before Publish runs.
            std::lock_guard<std::recursive_mutex> edit(mRoot.GetContext().GetEditMutex());
            found = mRoot.GetContext().FindObject(static_cast<ObjectId>(path.id()));
        }
        return Publish(found);
    }
    case ObjectPath::kPath:
        return FindObjectByFullPath(path.path().c_str());
    default:
        return nullptr;
    }
}

ServerObject* ServerObjectLookup::Publish(Object* found)
{
    if (found == nullptr)
        return nullptr;
    // Taken and given back at once, as every lookup does: pooled objects
    // count it, the tree lock the caller holds keeps the object alive.
    const ObjectReference referenced = found->GetReferencedObject();
    // An empty reference falls back to `found` itself.
    auto* object = dynamic_cast<ServerObject*>(referenced ? referenced.Get() : found);
    if (object != nullptr)
        object->MarkPublished();
    return object;
}

} // namespace Quorvane
