#pragma once

// The windows of a program under the test's display, found with xdotool.

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport/ToolRun.h"

namespace Quorvane::TestSupport {

// The id of the visible window named `name`, waited for up to `timeout`;
// empty when it does not come.
inline std::string WaitForVisibleWindow(const std::string& name,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        const std::vector<std::string> lines = RunTool({"xdotool", "search", "--onlyvisible", "--name", name}).Lines();
        if (!lines.empty())
            return lines.front();
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

} // namespace Quorvane::TestSupport
