/*
 * Joins an integer parameter to the macro source by sampling the parameter's modulated value into
 * the source's two stored values.
 */
#include "SubRate/Modulation/MacroParameterModulationSource.h"

namespace Quorvane {

void MacroParameterModulationSource::Initialize(const char* name, ParameterDescriptor* descriptor,
                                                const ParameterValue& initialValue, int enabled)
{
    IntParameter::Initialize(name, descriptor, initialValue, enabled);
    SetNameText(name != nullptr ? name : "");
}

Float4 MacroParameterModulationSource::UpdateValue(const ModulationSourceData& data)
{
    const Float4 value = GetClampedModulatedValue(&data);
    // Qualified because the plain name means IntParameter's StoreValue in this class. Lane 0 alone
    // is kept, while the caller gets all four lanes.
    MacroModulationSource::StoreValue(value.GetLane(0));
    return value;
}

ServerObject* MacroParameterModulationSource::GetSourceObject() const
{
    return const_cast<MacroParameterModulationSource*>(this);
}

} // namespace Quorvane
