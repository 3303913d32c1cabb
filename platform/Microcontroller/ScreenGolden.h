#pragma once

#include "platform/Microcontroller/EmulatedDisplay.h"

#include <string>

namespace Quorvane::TovikPi {

// The golden screens: a screen as the emulated display shows it, compared
// pixel for pixel with a reviewed picture kept in the repository (a 1:1 PNG
// of 128 x 64, as `save` writes it). The tests and the panel script's
// `expect-screen` step use it.
//
// With the environment variable TOVIKSYNTH_UPDATE_GOLDENS set (to anything
// but "" or "0") a comparison writes the screen as the golden instead and
// succeeds: `make goldens` runs the golden tests so, and a person reviews the
// changed pictures by eye before committing them.
struct GoldenComparison {
    bool matches = false;
    // Pixels that differ (0 when the golden could not be read).
    int differingPixels = 0;
    // What was found and where the pictures went; empty on a plain match.
    std::string message;
};

// Compares `screen` with the golden at `goldenPath`. On a mismatch (or a
// missing or unreadable golden) it writes "<name>.actual.png" (1:1),
// "<name>.actual.x4.png" and, when the golden was read, "<name>.diff.png"
// (ScreenPng: red lit only on the screen, blue lit only in the golden) into
// `outputFolder`, creating it, and says so in the message.
GoldenComparison CompareScreenWithGolden(const EmulatedDisplay::Pixels& screen, const std::string& goldenPath,
                                         const std::string& outputFolder, const std::string& name);

// True while TOVIKSYNTH_UPDATE_GOLDENS asks for the goldens to be written.
bool AreGoldensBeingUpdated();

} // namespace Quorvane::TovikPi
