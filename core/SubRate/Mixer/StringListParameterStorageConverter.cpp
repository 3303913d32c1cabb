/*
 * Both directions hand the work to the descriptor's own text conversions, so the descriptor
 * decides what a text that matches no current entry turns into on reading.
 */
#include "SubRate/Mixer/StringListParameterStorageConverter.h"

#include <string>

#include "Parameter/Descriptors/ParameterDescriptor.h"

namespace Quorvane {

ParameterValue StringListParameterStorageConverter::ConvertValueToStorage(const ParameterValue& value) const
{
    return ParameterValue(mDescriptor.ConvertValueToText(value));
}

ParameterValue StringListParameterStorageConverter::ConvertValueFromStorage(const ParameterValue& stored) const
{
    return mDescriptor.ConvertTextToValue(stored.IsString() ? std::string(stored.GetString()) : std::string());
}

} // namespace Quorvane
