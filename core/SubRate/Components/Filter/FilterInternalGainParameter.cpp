/*
 * Attaches the gain select to its owner and converts it between parameter value and stored
 * enumerator, using the catalogue descriptor's own table in both directions.
 */
#include "SubRate/Components/Filter/FilterInternalGainParameter.h"

#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

namespace {

FilterInternalGainParameterDescriptor& GainDescriptor()
{
    // The descriptor belongs to the catalogue, so a change made through this reference would reach
    // its other users too.
    return const_cast<FilterInternalGainParameterDescriptor&>(GetFilterEffectDescriptors().filterInternalGain);
}

} // namespace

void FilterInternalGainParameter::AttachTo(ServerObject& owner)
{
    owner.AddParameter(this, "Gain", &GainDescriptor(), ParameterValue(std::int32_t{kDefault}));
}

ZarnProtocolMessage::FilterInternalGain FilterInternalGainParameter::GetStoredValue()
{
    const ParameterValue stored = GainDescriptor().GetOwnStorageConverter().ConvertValueToStorage(GetValue());
    // Two fallbacks lead to 2: one for a converted value that is not an integer, one for an
    // integer outside the enumeration.
    const int number = stored.GetType() == ParameterValue::INT ? stored.GetAsInt() : kDefault;
    return ZarnProtocolMessage::FilterInternalGain_IsValid(number)
        ? static_cast<ZarnProtocolMessage::FilterInternalGain>(number)
        : static_cast<ZarnProtocolMessage::FilterInternalGain>(kDefault);
}

void FilterInternalGainParameter::RecallStoredValue(int stored)
{
    SetValue(GainDescriptor().GetOwnStorageConverter().ConvertValueFromStorage(ParameterValue(std::int32_t{stored})),
             DIRECT);
}

} // namespace Quorvane
