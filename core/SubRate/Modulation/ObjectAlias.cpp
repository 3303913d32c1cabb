/*
 * Forwards child, database and reference queries to the object whose id the parameter holds. Every
 * query resolves the id anew through GetAliasedObject and keeps no pointer, so a changed id or a
 * vanished object shows at the next call. Where nothing resolves, each query falls back to its own
 * empty result.
 */
#include "SubRate/Modulation/ObjectAlias.h"

#include "Engine/Context/Context.h"

namespace Quorvane {

ServerObject* ObjectAlias::GetAliasedObject() const
{
    const std::uint64_t id = GetAliasedId();
    if (id == 0)
        return nullptr;
    ServerObject* aliased = GetContext().FindObject(id);
    // An alias holding its own id counts as naming nothing; otherwise GetNumChildren, for one,
    // would call itself without end.
    return aliased != this ? aliased : nullptr;
}

int ObjectAlias::GetNumChildren()
{
    ServerObject* aliased = GetAliasedObject();
    return aliased != nullptr ? aliased->GetNumChildren() : 0;
}

Object* ObjectAlias::GetChildObject(int index)
{
    ServerObject* aliased = GetAliasedObject();
    return aliased != nullptr ? aliased->GetChildObject(index) : nullptr;
}

Uuid ObjectAlias::GetDatabaseUuid()
{
    ServerObject* aliased = GetAliasedObject();
    return aliased != nullptr ? aliased->GetDatabaseUuid() : Uuid();
}

std::int64_t ObjectAlias::GetDatabaseRowId()
{
    ServerObject* aliased = GetAliasedObject();
    return aliased != nullptr ? aliased->GetDatabaseRowId() : 0;
}

Uuid ObjectAlias::GetCopiedFromDatabaseUuid()
{
    ServerObject* aliased = GetAliasedObject();
    return aliased != nullptr ? aliased->GetCopiedFromDatabaseUuid() : Uuid();
}

std::int64_t ObjectAlias::GetCopiedFromDatabaseRowId()
{
    ServerObject* aliased = GetAliasedObject();
    return aliased != nullptr ? aliased->GetCopiedFromDatabaseRowId() : 0;
}

ObjectReference ObjectAlias::GetReferencedObject()
{
    return ObjectReference(GetAliasedObject());
}

} // namespace Quorvane
