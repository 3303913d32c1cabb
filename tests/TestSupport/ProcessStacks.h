#pragma once

// Every thread's stack of a running process, for a test's failure message:
// what a program was doing when the test stopped waiting for it.

#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "TestSupport/ToolRun.h"

namespace Quorvane::TestSupport {

inline std::string ProcessStacks(pid_t pid)
{
    if (pid <= 0)
        return "(no stacks: the process is not running)\n";
    if (::access("/usr/bin/gdb", X_OK) != 0)
        return "(no stacks: no gdb)\n";
    const ToolRun run = RunTool({"timeout", "30", "/usr/bin/gdb", "-batch", "-nx", "-p", std::to_string(pid), "-ex",
                                 "thread apply all bt 30"});
    return run.status == 0 ? run.output : "(no stacks: gdb could not attach)\n" + run.output;
}

} // namespace Quorvane::TestSupport
