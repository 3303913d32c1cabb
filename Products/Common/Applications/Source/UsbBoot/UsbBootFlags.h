#pragma once

#include <atomic>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"

namespace Quorvane::Common {

// The state of a USB boot run that the worker writes and the page reads on
// the message thread: the abort flag (set by the page, read by the boot
// server), the finished flag (the run ended with a result the user is
// told), whether the boot volume was found, and the boot server's state.
struct UsbBootFlags {
    UsbBootAbort abort;
    std::atomic<bool> finished{false};
    std::atomic<bool> mountFound{false};
    std::atomic<int> bootState{0};

    // Clears everything for a new run.
    void Reset()
    {
        abort.Clear();
        finished.store(false);
        mountFound.store(false);
        bootState.store(0);
    }

    // The program's one set of flags.
    static UsbBootFlags& Program()
    {
        static UsbBootFlags flags;
        return flags;
    }
};

} // namespace Quorvane::Common
