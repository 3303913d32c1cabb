#pragma once

#include <cstdint>

#include "Parameter/IdParameter.h"

namespace Quorvane {

class ServerObject;

// An object-id parameter that browses as the object its id names: its
// children, database identity (uuid, row id, the copied-from ones) and
// referenced object are those of the aliased object, looked up in the engine
// context's object directory on every call; none, empty or 0 while the id
// names nothing. The alias never creates or deletes children itself.
//
// Threads: control side, under the object-tree lock; lookups take the
// directory's mutex.
class ObjectAlias : public ObjectIdParameter {
public:
    using ObjectIdParameter::ObjectIdParameter;

    // The aliased object, or null.
    ServerObject* GetAliasedObject() const;
    std::uint64_t GetAliasedId() const { return static_cast<std::uint64_t>(GetRawValue()); }

    int GetNumChildren() override;
    Object* GetChildObject(int index) override;
    Uuid GetDatabaseUuid() override;
    std::int64_t GetDatabaseRowId() override;
    Uuid GetCopiedFromDatabaseUuid() override;
    std::int64_t GetCopiedFromDatabaseRowId() override;
    ObjectReference GetReferencedObject() override;

    // Refused: the children belong to the aliased object.
    int CreateChildObject(int index, int count, ChangeType changeType) override { return 0; }
    bool DeleteChildObject(int index, int count, ChangeType changeType) override { return false; }
    int LimitCreatableCount(int requested) override { return 0; }
};

} // namespace Quorvane
