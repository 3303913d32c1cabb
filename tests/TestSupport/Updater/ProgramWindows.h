#pragma once

// The windows of a program under the test's display, found with xdotool.

#include <algorithm>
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

// Whether the visible window `window`, named to match `name`, has gone
// within `timeout`.
inline bool WaitForWindowToGo(const std::string& window, const std::string& name,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        const std::vector<std::string> windows = VisibleWindows(name);
        if (std::find(windows.begin(), windows.end(), window) == windows.end())
            return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The window that has the input focus on DISPLAY's display; empty when
// xdotool cannot tell.
inline std::string FocusedWindow()
{
    const std::vector<std::string> lines = RunTool({"xdotool", "getwindowfocus"}, "/dev/null", false).Lines();
    return lines.empty() ? std::string() : lines.front();
}

// Gives `window` the input focus, as a window manager gives it to a window
// clicked into (the test's display has none), and waits up to `timeout`
// until it has it. False when it never had it.
inline bool FocusWindow(const std::string& window, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    RunTool({"xdotool", "windowfocus", window}, "/dev/null", false);
    while (FocusedWindow() != window) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
    return true;
}

// Presses `keys` (xdotool's key names) in `window` as a user does: once the
// window has the input focus (waited for up to `timeout`), each key is
// pressed and released through the server's input, to the window with the
// focus. False when the window never had the focus.
//
// Not with xdotool's --window: it chooses for every key event on its own,
// the server's input while the window has the focus and an event sent to the
// window otherwise. A box that closes on the press (JUCE's buttons answer
// Return on the press) takes the focus with it, the release becomes an
// event sent to a window that is gone, and the server holds the key down:
// its auto-repeat presses it again in whatever window comes next, and
// answers the next box by itself.
inline bool PressKeysIn(const std::string& window, const std::vector<std::string>& keys,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (FocusedWindow() != window) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
    std::vector<std::string> command{"xdotool", "key"};
    command.insert(command.end(), keys.begin(), keys.end());
    return RunTool(command).status == 0;
}

} // namespace Quorvane::TestSupport
