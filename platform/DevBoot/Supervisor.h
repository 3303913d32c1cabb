#pragma once

#include <string>
#include <vector>

#include "platform/DevBoot/RecoveryStandIn.h"

namespace Quorvane::DevBoot {

// The development machine's stand-in for the instrument's boot: it starts
// the program, and when the program ended after a recorded reboot (status 0
// and a new "reboot" line in the sandbox's request record, which is what a
// development machine does instead of restarting), it boots again: first the
// recovery step (RecoveryStandIn.h), which installs an update that the
// program set up, then the program once more. Any other end of the program
// ends the supervisor with the program's status.
//
// Bounded: at most `maxStarts` starts of the program in one run. SIGINT,
// SIGTERM and SIGHUP are passed on to the running program (but not those the
// terminal sends, which reach the program by themselves), and no new start
// follows them. The program dies with the supervisor (SIGKILL when the
// supervisor ends first). Development machines only: it needs the sandbox
// prefix (QUORVANE_SYSTEM_ROOT).
struct SupervisorOptions {
    BootLines bootLines;
    int maxStarts = 16;
};

// How the last program ended, to be mirrored by the supervisor's process.
struct SupervisorEnd {
    int exitStatus = 0;  // when signal is 0
    int signal = 0;      // the program was ended by this signal
    int starts = 0;      // how many times the program was started
};

// Runs `command` (the program's path and its arguments) as described.
SupervisorEnd Supervise(const std::vector<std::string>& command, const SupervisorOptions& options);

// True when `record` (the request record) holds a line "reboot" at `from` or
// later.
bool RecordsReboot(const std::string& record, std::size_t from);

} // namespace Quorvane::DevBoot
