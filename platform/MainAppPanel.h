#pragma once

#include <string>
#include <vector>
#include "platform/Microcontroller/PanelFirmwareVersionChecker.h"

namespace Quorvane {
class MidiInputDevice;
}

namespace Quorvane::TovikPi {

class PanelScriptHost;

// The front panel as the main application drives it (the product answers
// it through its front panel; without a panel the main application has
// none). In the order the main application calls it: Start once the engine
// has started; IsPowerOffDue from the main loop; at the start of the
// teardown Stop, ShowShutdownScreen and Flush.
class MainAppPanel {
public:
    virtual ~MainAppPanel() = default;

    // The panel's thread and its set-up (after the engine's start, when the
    // current-performance selector exists).
    virtual void Start() = 0;
    // The automatic power-off is due, or a page asked for the power-off.
    virtual bool IsPowerOffDue() const = 0;
    // No input acts any more and every section lets go of the tree.
    virtual void Stop() = 0;
    // "Shutting down..." with the LEDs' fade; `quick` fades in 150 ms.
    virtual void ShowShutdownScreen(bool quick) = 0;
    // Waits up to `timeoutMs` until what the panel sent reached its
    // controllers.
    virtual bool Flush(int timeoutMs) = 0;
    // Channel aftertouch of the key scanner, 0 .. 1 (any thread; the panel
    // takes it up on its own thread).
    virtual void HandleAftertouch(float pressure) = 0;
    // What a panel script drives; null without panel hardware.
    virtual PanelScriptHost* GetScriptHost() = 0;
    // The names of the panel's LEDs, as a panel script names them (the
    // record of the LEDs at exit lists them); none without panel hardware.
    virtual std::vector<std::string> GetLedNames() const = 0;
    // In the test modes, before Start: the start-up's memory and storage
    // checks and the micro-controllers' version checks, for the factory test
    // page.
    virtual void SetStartupResults(bool ramPassed, bool storagePassed, const McuCheckResults& mcuResults) {}
};

} // namespace Quorvane::TovikPi
