#pragma once

// The names of this process's threads as the system lists them
// (/proc/self/task), for tests of which threads a component starts and ends.
//
// A joined thread can stay listed for a moment after the join returns: the
// kernel wakes the joiner as the thread lets go of its memory, before the
// task is reaped. So a test that a component ended its threads waits,
// bounded, for the listing to settle instead of reading it once.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace Quorvane::Testing {

inline int CountProcessThreadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        count += taskName == name ? 1 : 0;
    }
    return count;
}

// True once exactly `count` threads carry `name`; false when the listing
// still shows another number after `timeout`.
inline bool WaitForProcessThreadsNamed(const std::string& name, int count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(2))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (CountProcessThreadsNamed(name) != count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace Quorvane::Testing
