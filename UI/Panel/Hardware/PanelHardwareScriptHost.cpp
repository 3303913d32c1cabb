/*
 * Answers a panel script's look-ups by passing names and indexes on to the panel, the hardware
 * description and the message processor. It keeps no state beyond two references, so the panel and
 * the delegate must outlive it.
 */
#include "UI/Panel/Hardware/PanelHardwareScriptHost.h"

#include <string>

#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelHardwareScriptHost::PanelHardwareScriptHost(PanelBase& panel, PanelHardwareDelegate& delegate)
    : mPanel(panel)
    , mDelegate(delegate)
{
}

std::optional<TovikPi::PanelInputAddress> PanelHardwareScriptHost::FindInput(std::string_view name)
{
    const int input = mPanel.FindInputByName(std::string(name));
    const PanelInputMapEntry* entry = mDelegate.GetDescription().FindInputEntry(input);
    // An input the map does not name has no address on the link.
    if (entry == nullptr)
        return std::nullopt;
    return TovikPi::PanelInputAddress{entry->mcu, entry->kind, entry->code};
}

std::optional<int> PanelHardwareScriptHost::FindLed(std::string_view name)
{
    const int led = mDelegate.GetDescription().FindLedByName(std::string(name));
    // Index 0 is a valid LED, so the test is for negative values.
    return led >= 0 ? std::optional<int>(led) : std::nullopt;
}

std::optional<TovikPi::PanelCommands::LedDescriptor> PanelHardwareScriptHost::GetLedDescriptor(int index)
{
    const auto* descriptor = mDelegate.GetProcessor().GetLedDescriptor(index);
    // The descriptor is copied out, so the caller holds no pointer into the processor's
    // description.
    return descriptor != nullptr ? std::optional(*descriptor) : std::nullopt;
}

bool PanelHardwareScriptHost::Sync(int timeoutMs)
{
    return mDelegate.GetProcessor().WaitUntilSettled(timeoutMs);
}

} // namespace Quorvane
