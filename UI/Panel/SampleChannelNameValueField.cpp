/*
 * Puts an enablement check in front of the inherited value text and sends the current-value text
 * through the same override, so a disabled object shows "n/a" by either route.
 */
#include "UI/Panel/SampleChannelNameValueField.h"

#include "Storage/ServerObject.h"

namespace Quorvane::CommonPanel {

std::string SampleChannelNameValueField::GetValueText(const ParameterValue& value)
{
    ServerObject* object = GetServerObject();
    if (object == nullptr || !object->IsEnabled())
        return "n/a";
    return AdjacentNameValueFieldBase<PanelScreenNameValueField>::GetValueText(value);
}

std::string SampleChannelNameValueField::GetCurrentValueText()
{
    ServerObject* object = GetServerObject();
    return object != nullptr ? GetValueText(object->GetValue()) : std::string("n/a");
}

} // namespace Quorvane::CommonPanel
