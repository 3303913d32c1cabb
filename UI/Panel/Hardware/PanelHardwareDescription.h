#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Microcontroller/PanelCommands.h"
#include "platform/Microcontroller/PanelLink.h"

namespace Quorvane {

// Where one panel input arrives from: its controller, kind and code on the
// link, the panel input it is, and whether the two-axis control's axes come
// in inverted.
struct PanelInputMapEntry {
    int mcu = 0;
    TovikPi::PanelInputEvent::Kind kind = TovikPi::PanelInputEvent::kSwitch;
    int code = 0;
    int input = -1;
    bool invertX = false;
    bool invertY = false;
};

// What a panel's hardware is: its input count and input map, one LED entry
// per LED (none: the LED is silent), its LED names (for scripts), and one
// page count per screen. The product gives it; tests give small ones.
struct PanelHardwareDescription {
    int inputCount = 0;
    std::vector<PanelInputMapEntry> inputMap;
    std::vector<std::optional<TovikPi::PanelCommands::LedDescriptor>> leds;
    std::vector<std::string> ledNames;
    std::vector<int> screenPageCounts;

    int GetLedCount() const { return static_cast<int>(leds.size()); }
    // The map entry of `input`; null when the input has none.
    const PanelInputMapEntry* FindInputEntry(int input) const;
    // The LED of that name; -1 when none.
    int FindLedByName(const std::string& name) const;
};

} // namespace Quorvane
