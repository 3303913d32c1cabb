#pragma once

#include "platform/Microcontroller/MicroControllers.h"

#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// One firmware update session of the three micro-controllers:
//
//   FirmwareUpdate update;                 // over the installed controllers
//   if (BeginFirmwareUpdate(update))
//       FlashMicroControllers(update, "Tessaloom");
//   EndFirmwareUpdate(update);             // in every case
//
// Runs on the main thread while the panel and key-scanner links are stopped.
struct FirmwareUpdate {
    // Null: the installed controllers.
    MicroControllers* controllers = nullptr;
    // The firmware folder; empty: "/usr/Zarn/firmware/" mapped through
    // SystemPaths.
    std::string folder;

    // Filled as the update goes.
    bool begun = false;
    // Controllers in the order they were written, and whether each
    // succeeded.
    struct Step {
        McuId id;
        std::string path;
        bool written = false;
        std::string error;
    };
    std::vector<Step> steps;
};

// Holds every controller in reset with BOOT0 high, so that each can be
// started in its ROM boot loader alone. True when the lines could be set
// and the boot-loader UART is there.
bool BeginFirmwareUpdate(FirmwareUpdate& update);

// Writes micro-controller 1 from folder + prefix + "_Panel1Firmware.bin",
// micro-controller 0 from "_Panel0Firmware.bin" and the key scanner from
// "_KeyScannerFirmware.bin", in that order: each is started alone in its boot
// loader, erased, written, read back and compared, and held in reset again.
// A file that is missing, empty or larger than the flash is reported and its
// controller left untouched (nothing is erased); the others are still
// written. Returns true when all three were written and verified.
bool FlashMicroControllers(FirmwareUpdate& update, const std::string& prefix);

// Sets BOOT0 low and releases every reset, so the controllers start their
// firmware. True when the lines could be set.
bool EndFirmwareUpdate(FirmwareUpdate& update);

// Reset modes: 0 resets all controllers; otherwise a combination of these.
enum : int {
    kResetAllMicroControllers = 0,
    kResetPanel0 = 1 << 0,
    kResetPanel1 = 1 << 1,
    kResetKeyScanner = 1 << 2,
};

// Restarts the selected controllers into their firmware (BOOT0 low, a reset
// pulse) and waits until they listen. `controllers` null: the installed ones.
// False when there are none or a line could not be set.
bool ResetMicroControllers(int mode, MicroControllers* controllers = nullptr);

} // namespace Quorvane::TovikPi
