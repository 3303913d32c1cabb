#pragma once

#include "Products/Common/Applications/Source/UsbBoot/UsbBootTiming.h"

namespace Quorvane::TestSupport {

// The pauses of a USB boot run shortened for tests: no pause longer than a
// millisecond, three searches for the volume.
inline Common::UsbBootTiming ShortTiming()
{
    Common::UsbBootTiming timing;
    timing.searchRetryMs = 1;
    timing.beforeOpenMs = 0;
    timing.beforeResultMs = 0;
    timing.afterStageMs = 0;
    timing.requestRetryMs = 1;
    timing.volumeSearchIntervalMs = 1;
    timing.volumeSearchCount = 3;
    timing.replaceAttempts = 5;
    timing.replaceRetryMs = 1;
    return timing;
}

} // namespace Quorvane::TestSupport
