#pragma once

#include <string>

#include "Products/Common/Applications/Source/ClientApplicationBase.h"

namespace Quorvane::Common {

class ClientMainWindowComponentBase;

// The base of updater programs: the main component shown in the window, the
// connection's two states and the Device menu's items.
class UpdaterApplicationBase : public ClientApplicationBase {
public:
    using ClientApplicationBase::ClientApplicationBase;

    // The component in the main window's viewport; null without a window.
    ClientMainWindowComponentBase* GetMainComponent() const;
    virtual void ShowConnectedState() = 0;
    virtual void ShowDisconnectedState() = 0;
    // Whether a connection waits for the instrument's running notice.
    virtual bool WaitsForRunningNotice() { return false; }
    virtual void AddDeviceMenuItems(juce::PopupMenu& menu) = 0;
    // The panel buttons the USB boot instructions name.
    virtual std::string GetUsbBootButtonNames() { return "PERFORMANCE MOD KNOBS, MASTER, and NOTE ADVANCE"; }
};

} // namespace Quorvane::Common
