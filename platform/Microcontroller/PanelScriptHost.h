#pragma once

#include "platform/Microcontroller/PanelCommands.h"
#include "platform/Microcontroller/PanelLink.h"

#include <optional>
#include <string_view>

namespace Quorvane::TovikPi {

// Where a panel input arrives from: its controller (0 or 1), its kind and its
// code on that controller. `withShift`: the name stood for the input's second
// function, so a step on it holds the panel's "Shift" around it.
struct PanelInputAddress {
    int mcu = 0;
    PanelInputEvent::Kind kind = PanelInputEvent::kSwitch;
    int code = 0;
    bool withShift = false;

    bool operator==(const PanelInputAddress&) const = default;
};

// What a panel script needs of the panel it drives (PanelScriptRunner): the
// panel's names of its inputs and LEDs, its LED wiring, and a way to wait
// until it has handled what it was sent. The panel implements it; all calls
// come from the thread that runs the script.
class PanelScriptHost {
public:
    virtual ~PanelScriptHost() = default;

    // The input a name stands for in the panel's input-name table; nothing
    // for a name it does not know.
    virtual std::optional<PanelInputAddress> FindInput(std::string_view name) = 0;
    // The index of the LED a name stands for; nothing for an unknown name.
    virtual std::optional<int> FindLed(std::string_view name) = 0;
    // How LED `index` is wired; nothing when the panel has no such LED.
    virtual std::optional<PanelCommands::LedDescriptor> GetLedDescriptor(int index) = 0;
    // Returns once the panel has settled: every input event that had
    // reached the panel link before the call has been handled (with the
    // work it posted), nothing that work set off is still pending (a
    // deferred page change, a redraw delay: their work and the drawing it
    // causes done), and every command sent to the controllers has been
    // transferred to them. False when that did not happen within
    // `timeoutMs`.
    virtual bool Sync(int timeoutMs) = 0;
    // A step on a Shift name is about to press the Shift it holds around its
    // input, or has released it: the panel is to take that Shift as a
    // modifier, neither finishing nor starting a double press of Shift.
    // Nothing by default.
    virtual void ForgetShiftTap(int timeoutMs) { (void)timeoutMs; }
};

} // namespace Quorvane::TovikPi
