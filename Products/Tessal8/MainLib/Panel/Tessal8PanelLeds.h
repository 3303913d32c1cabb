#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Microcontroller/PanelCommands.h"

namespace Quorvane::Tessal8Panel {

// The product panel's 80 LEDs: their names (as the factory test and the
// panel scripts know them) and their wiring. Every colour the product sets
// is white, so every LED is a single-colour one; each sits on the
// controller of the controls beside it, on the channel of its own index.
struct LedRow {
    int led;
    const char* name;
    int mcu;
};

constexpr int kLedCount = 80;

const std::vector<LedRow>& GetLeds();
std::vector<std::optional<TovikPi::PanelCommands::LedDescriptor>> MakeLedDescriptors();
std::vector<std::string> MakeLedNames();

} // namespace Quorvane::Tessal8Panel
