#pragma once

#include <memory>

#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/Hardware/PanelHardwareScriptHost.h"

namespace Quorvane::TovikPi {
class MicroControllers;
}

namespace Quorvane::Tessal8Panel {

// The tessaloom's front panel on its two panel controllers: the front
// panel, then the hardware delegate over the product's description (93
// inputs and the input map, 80 LEDs with their names and wiring, one 128 x
// 64 screen of 22 pages). Starting the delegate makes the inputs, LEDs and
// screen and the pages, then starts the link; the panel's own Start (the
// main application's, once the engine runs) follows.
//
// A panel script drives it by the product's names: a switch, knob, wheel or
// joystick axis by its input name (a Shift name presses Shift around it), an
// LED by its name.
class Tessal8PanelHardware : public FrontPanel {
public:
    // The product's hardware description.
    static PanelHardwareDescription MakeDescription();

    // Builds the panel and the delegate and starts the delegate on
    // `controllers` (null: the installed ones); without controllers the
    // panel has no hardware forms.
    explicit Tessal8PanelHardware(int panelMode, TovikPi::MicroControllers* controllers = nullptr,
                                  CommonRootObject* root = nullptr);
    ~Tessal8PanelHardware() override;

    PanelHardwareDelegate& GetDelegate() { return *mDelegate; }
    bool HasHardware() const { return mStarted; }
    // What the panel script and the control socket drive.
    TovikPi::PanelScriptHost& GetScriptHost() { return *mScriptHost; }

private:
    std::unique_ptr<PanelHardwareDelegate> mDelegate;
    std::unique_ptr<TovikPi::PanelScriptHost> mScriptHost;
    bool mStarted = false;
};

} // namespace Quorvane::Tessal8Panel
