/*
 * Counts stream interruptions and reports them in rate-limited lines, each sent to stderr by one
 * write without stdio.
 */
#include "platform/Audio/AudioDriver.h"

#include <cstdio>
#include <unistd.h>

namespace Quorvane::TovikPi {

void AudioDriver::ReportXrun(const char* what)
{
    const std::uint64_t count = mXruns.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count > 10 && count % 1000 != 0)
        return;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "ERROR: %s %s (%llu so far)\n", GetName(), what,
                                     static_cast<unsigned long long>(count));
    if (length > 0) {
        // snprintf returns the untruncated length, so a cut line is capped at 159 bytes, leaving
        // out the terminator.
        const ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
        (void)ignored;
    }
}

} // namespace Quorvane::TovikPi
