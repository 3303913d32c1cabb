#pragma once

namespace Quorvane::Common {

// The pauses and counts of a USB boot run, in milliseconds. The program
// runs with the defaults; tests shorten them.
struct UsbBootTiming {
    // Between two searches of the bus while no boot device is ready.
    int searchRetryMs = 1;
    // After the boot code is read and before the device is opened.
    int beforeOpenMs = 1000;
    // After the boot code is sent and before its result is read.
    int beforeResultMs = 1000;
    // After a stage, with the device closed.
    int afterStageMs = 1000;
    // Before a failed second-stage request is read again.
    int requestRetryMs = 1000;
    // The search for the booted module's disk: this many tries, each after
    // this pause.
    int volumeSearchIntervalMs = 2000;
    int volumeSearchCount = 10;
    // A file replacing its target on the disk: this many tries, this far
    // apart.
    int replaceAttempts = 5;
    int replaceRetryMs = 100;
};

} // namespace Quorvane::Common
