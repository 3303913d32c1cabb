#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Quorvane {

class ServerObject;

// Numeric id of a server object, unique within its engine context.
using ObjectId = std::uint64_t;

// 0 is never given to an object; it tags work that has no owner.
inline constexpr ObjectId kNoObjectId = 0;

// The engine context's map from object ids to server objects.
//
// Ids start at 2 and only grow, so 0 and 1 are never given and the id of a
// destroyed object is never given again while the context lives. The
// directory's recursive mutex guards the counter and the map; the same mutex
// is the edit mutex that RPC services and edit transactions hold around
// object access. Take it after the object-tree lock, never before.
class ObjectDirectory {
public:
    static constexpr ObjectId kFirstObjectId = 2;

    ObjectDirectory() = default;
    ObjectDirectory(const ObjectDirectory&) = delete;
    ObjectDirectory& operator=(const ObjectDirectory&) = delete;

    // Gives `object` the next id and records it under that id.
    ObjectId TakeNextId(ServerObject* object);
    // From here on Find(id) returns null. Unknown ids are ignored.
    void Erase(ObjectId id);
    // The object recorded for `id`, or null.
    ServerObject* Find(ObjectId id) const;
    bool Contains(ObjectId id) const { return Find(id) != nullptr; }

    // The id the next object will get.
    ObjectId PeekNextId() const;
    std::size_t GetCount() const;

    std::recursive_mutex& GetEditMutex() const { return mEditMutex; }

private:
    mutable std::recursive_mutex mEditMutex;
    ObjectId mNextId = kFirstObjectId;
    std::unordered_map<ObjectId, ServerObject*> mObjects;
};

} // namespace Quorvane
