#pragma once

#include <optional>
#include <string_view>

#include "platform/Microcontroller/PanelScriptHost.h"

namespace Quorvane {

class PanelBase;
class PanelHardwareDelegate;

// A panel as a panel script drives it: its input-name table (through the
// hardware description's input map), its LED names and wiring, and `sync`,
// which waits until the panel has settled: what reached the link handled,
// and what that set off done and drawn (PanelMessageProcessor::
// WaitUntilSettled).
class PanelHardwareScriptHost : public TovikPi::PanelScriptHost {
public:
    PanelHardwareScriptHost(PanelBase& panel, PanelHardwareDelegate& delegate);

    std::optional<TovikPi::PanelInputAddress> FindInput(std::string_view name) override;
    std::optional<int> FindLed(std::string_view name) override;
    std::optional<TovikPi::PanelCommands::LedDescriptor> GetLedDescriptor(int index) override;
    bool Sync(int timeoutMs) override;

private:
    PanelBase& mPanel;
    PanelHardwareDelegate& mDelegate;
};

} // namespace Quorvane
