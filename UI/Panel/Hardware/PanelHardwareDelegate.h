#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UI/Panel/Hardware/PanelHardwareDescription.h"
#include "UI/Panel/Hardware/PanelMessageProcessor.h"

namespace Quorvane {

class PanelBase;
class PanelObjectInputHardware;
class PanelObjectLedHardware;
class PanelObjectScreen;

namespace TovikPi {
class MicroControllers;
}

// The link between a front panel and its two panel controllers, over a
// hardware description: starting it makes the panel's inputs, LEDs and
// 128 x 64 screens (and owns them), has the panel build its pages and starts
// the message processor. It also draws the two full-screen notices the
// instrument shows before it restarts.
//
// Shutdown: the link and the panel's thread stop first, so no event reaches
// an input that is going; then the screens, the LEDs and the inputs are
// deleted in that order, each leaving the panel's table.
class PanelHardwareDelegate {
public:
    static constexpr int kScreenWidth = 128;
    static constexpr int kScreenHeight = 64;
    static constexpr int kFlushTimeoutMs = 1000;

    PanelHardwareDelegate(PanelBase& panel, PanelHardwareDescription description);
    ~PanelHardwareDelegate();
    PanelHardwareDelegate(const PanelHardwareDelegate&) = delete;
    PanelHardwareDelegate& operator=(const PanelHardwareDelegate&) = delete;

    // Before the panel's Start (its thread must not run yet). Null
    // controllers: the installed ones. False when there are none.
    bool Start(TovikPi::MicroControllers* controllers = nullptr);
    // The link and the panel's thread stop (the destructor does it too).
    void Stop();

    // "Starting Software Update", the version, the estimate and "Do not
    // turn off power..." over the whole first screen; then nothing draws
    // over it, and every LED goes dark.
    void ShowSoftwareUpdateScreen(const std::string& version, const std::string& estimatedTime);
    // The text over the whole first screen on layer 1; then nothing draws
    // over it, and every LED goes dark.
    void ShowSystemMessage(const std::string& text);

    PanelMessageProcessor& GetProcessor() { return mProcessor; }
    const PanelHardwareDescription& GetDescription() const { return mDescription; }
    PanelObjectScreen* GetScreen(int index) const;

private:
    void AllLedsOff();

    PanelBase& mPanel;
    const PanelHardwareDescription mDescription;
    PanelMessageProcessor mProcessor;
    std::vector<std::unique_ptr<PanelObjectScreen>> mScreens;
    std::vector<std::unique_ptr<PanelObjectLedHardware>> mLeds;
    std::vector<std::unique_ptr<PanelObjectInputHardware>> mInputs;
    bool mStopped = false;
};

} // namespace Quorvane
