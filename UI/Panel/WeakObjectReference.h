#pragma once

#include <cstdint>

#include "Engine/Context/ObjectDirectory.h"

namespace Quorvane {

class Context;
class Object;

// An object named now and asked for later (a page binding that waits): the
// object while it lives, null once it is gone. Nothing is destroyed while
// the object tree's edit count stays the same (every server object's
// destruction advances it), so until then the object is given back as it
// was taken; after an edit a server object is found again by its id in its
// context's directory (an id is never given twice). Anything else (not a
// server object) cannot be followed: CanWait says so, and whoever would
// wait binds at once instead.
//
// Threads: taken and asked for on the panel's thread under the object-tree
// lock.
class WeakObjectReference {
public:
    WeakObjectReference() = default;
    explicit WeakObjectReference(Object* object);

    Object* Get() const;
    // Null, or a server object.
    bool CanWait() const { return mObject == nullptr || mContext != nullptr; }

    template <class... References>
    static bool AllCanWait(const References&... references)
    {
        return (references.CanWait() && ...);
    }

private:
    Object* mObject = nullptr;
    Context* mContext = nullptr;
    ObjectId mId = kNoObjectId;
    std::uint64_t mEditCount = 0;
};

} // namespace Quorvane
