/*
 * Supplies elapsed milliseconds with their fraction from the steady clock, and wall time as whole
 * seconds since 1970 from the system clock.
 */
#include "API/Client/ClientClock.h"

#include <chrono>

namespace Quorvane {

double SteadyClientClock::NowMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

std::int64_t ClientClock::NowUtcSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace Quorvane
