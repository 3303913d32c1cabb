/*
 * Supplies the base answers of a modulation source: a default value, always available, a single
 * output, no source object, and selector and usage notifications that do nothing.
 */
#include "SubRate/Modulation/Descriptors/ModulationSource.h"

namespace Quorvane {

Float4 ModulationSource::GetValue(const ModulationSourceData&, int) const
{
    return Float4();
}

ModulationValuePair ModulationSource::GetValuePair(const ModulationSourceData& data, int outputIndex) const
{
    // The first half is GetValue's result for the same output; the second stays a default Float4.
    return {GetValue(data, outputIndex), Float4()};
}

bool ModulationSource::IsAvailable(const ModulationSourceData&) const
{
    return true;
}

bool ModulationSource::HasOutput(int outputIndex) const
{
    return outputIndex == 0;
}

std::string ModulationSource::GetName(int) const
{
    // A std::string must not be built from a null pointer, so a missing name becomes empty text.
    return mName != nullptr ? mName : "";
}

int ModulationSource::GetCategory() const
{
    return CATEGORY_OTHER;
}

ServerObject* ModulationSource::GetSourceObject() const
{
    return nullptr;
}

void ModulationSource::AttachSelector(ModulationSourceSelector&) {}

void ModulationSource::DetachSelector(ModulationSourceSelector&) {}

void ModulationSource::IncrementUsedAsBuiltInModulation() {}

void ModulationSource::DecrementUsedAsBuiltInModulation() {}

} // namespace Quorvane
