#pragma once

#include <ctime>

namespace Quorvane {

// Sets the machine's real-time clock to `seconds` since the epoch (whole
// seconds). On a development machine (SystemPaths::IsDevelopmentMachine) the
// request is recorded in the request record file and the clock is left
// alone, which counts as done. False, with an "ERROR: " line, when the clock
// refused it (clock_settime needs CAP_SYS_TIME). Any thread.
bool SetSystemClock(std::time_t seconds);

} // namespace Quorvane
