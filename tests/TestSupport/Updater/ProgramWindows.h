#pragma once

// The windows of a program under the test's display, found with xdotool.

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport/ToolRun.h"

namespace Quorvane::TestSupport {

// The ids of the visible windows whose names match `name` (a regular
// expression) on `display` (DISPLAY's when empty). xdotool's complaints
// about windows that went while it looked are no ids: its errors are dropped
// and only lines of digits count.
inline std::vector<std::string> VisibleWindows(const std::string& name, const std::string& display = {})
{
    std::vector<std::string> command{"xdotool", "search", "--onlyvisible", "--name", name};
    if (!display.empty())
        command.insert(command.begin(), {"env", "DISPLAY=" + display});
    std::vector<std::string> windows;
    for (const std::string& line : RunTool(command, "/dev/null", false).Lines()) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            windows.push_back(line);
    }
    return windows;
}

// The id of the visible window whose name matches `name`, waited for until
// `end`; empty when it does not come, or when `stillWaiting` answers false
// first (a program that ended, say).
template <class StillWaiting>
std::string WaitForVisibleWindowUntil(const std::string& name, std::chrono::steady_clock::time_point end,
                                      StillWaiting stillWaiting, const std::string& display = {})
{
    do {
        const std::vector<std::string> windows = VisibleWindows(name, display);
        if (!windows.empty())
            return windows.front();
        if (!stillWaiting())
            return {};
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

// The same, waited for up to `timeout`.
inline std::string WaitForVisibleWindow(const std::string& name,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return WaitForVisibleWindowUntil(name, std::chrono::steady_clock::now() + timeout, [] { return true; });
}

} // namespace Quorvane::TestSupport
