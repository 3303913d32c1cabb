/*
 * Ties a matrix row to one modulation through that object's ID: the constructor stores the ID in
 * the alias and registers the row as a listener, and later calls resolve the alias instead of
 * keeping a pointer.
 */
#include "SubRate/Modulation/RowModulation.h"

#include <cstdint>

#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {

ModulationMatrix::RowModulation::RowModulation(ModulationTargetParameterDescriptor& targetDescriptor,
                                               ServerObject* target, ServerObject& modulation, bool editable)
    : Row(targetDescriptor, target, editable)
{
    AddParameter(&mAlias, "Modulation", const_cast<ObjectIdParameterDescriptor*>(&GetSharedValueDescriptors().objectId),
                 ParameterValue(static_cast<std::int64_t>(modulation.GetID())));
    modulation.AddListener(this);
}

ModulationMatrix::RowModulation::~RowModulation()
{
    if (ServerObject* modulation = mAlias.GetAliasedObject())
        modulation->RemoveListener(this);
}

ServerObject* ModulationMatrix::RowModulation::GetModulationObject()
{
    return mAlias.GetAliasedObject();
}

void ModulationMatrix::RowModulation::ObjectDeleted(Object* object)
{
    if (mAlias.GetAliasedId() == 0 || object->GetID() != mAlias.GetAliasedId())
        return;
    // The ID is cleared before the hook and the removal, so from here on neither they nor the
    // destructor find the deleted modulation through the alias.
    mAlias.SetValue(ParameterValue(std::int64_t{0}), DIRECT);
    ModulationGone();
    RemoveFromMatrix();
}

} // namespace Quorvane
