/*
 * Builds a row whose target and modulation source are the same selector, remembers the selector by
 * ID in the nested "Source" alias, and takes the row out of its matrix when that selector is
 * deleted.
 */
#include "SubRate/Modulation/RowSource.h"

#include <cstdint>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane {

ModulationMatrix::RowSource::RowSource(ModulationTargetParameterDescriptor& targetDescriptor,
                                       ModulationSourceSelector& selector)
    : Row(targetDescriptor, &selector, false), mModulation("Modulation")
{
    AddChildObject(&mModulation);
    mModulation.AddParameter(&mSource, "Source",
                             const_cast<ObjectIdParameterDescriptor*>(&GetSharedValueDescriptors().objectId),
                             ParameterValue(static_cast<std::int64_t>(selector.GetID())));
    selector.AddListener(this);
}

ModulationMatrix::RowSource::~RowSource()
{
    if (ServerObject* selector = mSource.GetAliasedObject())
        selector->RemoveListener(this);
}

ServerObject* ModulationMatrix::RowSource::GetModulationObject()
{
    return mSource.GetAliasedObject();
}

void ModulationMatrix::RowSource::ObjectDeleted(Object* object)
{
    // Notices for other objects, and a second notice after the alias went to 0, end here.
    if (mSource.GetAliasedId() == 0 || object->GetID() != mSource.GetAliasedId())
        return;
    // Cleared before the removal, so the destructor no longer looks up the selector's ID.
    mSource.SetValue(ParameterValue(std::int64_t{0}), DIRECT);
    RemoveFromMatrix();
}

} // namespace Quorvane
