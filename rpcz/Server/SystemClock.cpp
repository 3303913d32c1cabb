/*
 * Sets the real-time clock through clock_settime, or on a development machine records the request
 * as text and reports success without touching the clock.
 */
#include "rpcz/Server/SystemClock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "System/SystemPaths.h"
#include "System/SystemUtil.h"

namespace Quorvane {

bool SetSystemClock(std::time_t seconds)
{
    if (SystemPaths::IsDevelopmentMachine()) {
        SystemUtil::RecordDevelopmentRequest("set clock " + std::to_string(static_cast<long long>(seconds)));
        return true;
    }
    timespec time{};
    time.tv_sec = seconds;
    time.tv_nsec = 0;
    if (clock_settime(CLOCK_REALTIME, &time) != 0) {
        // Copied at once, because later library calls may overwrite errno.
        const int error = errno;
        std::fprintf(stderr, "ERROR: the system clock was not set: %s\n", std::strerror(error));
        return false;
    }
    return true;
}

} // namespace Quorvane
