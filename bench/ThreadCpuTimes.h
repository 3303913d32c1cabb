#pragma once

// What the threads of this process spent between two snapshots, read from
// /proc/self/task: processor time (user and kernel, from stat in clock
// ticks; on the processor and runnable but waiting for one, from schedstat
// in nanoseconds) and context switches (voluntary and not, from status), per
// thread and summed over a group of threads.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace Quorvane::Bench {

struct ThreadCpu {
    std::string name;
    double userSeconds = 0;
    double systemSeconds = 0;
    double runSeconds = 0;   // on a processor
    double waitSeconds = 0;  // runnable, waiting for a processor
    std::uint64_t voluntarySwitches = 0;
    std::uint64_t involuntarySwitches = 0;

    ThreadCpu& operator+=(const ThreadCpu& other)
    {
        userSeconds += other.userSeconds;
        systemSeconds += other.systemSeconds;
        runSeconds += other.runSeconds;
        waitSeconds += other.waitSeconds;
        voluntarySwitches += other.voluntarySwitches;
        involuntarySwitches += other.involuntarySwitches;
        return *this;
    }
};

// One thread's figures from its folder in /proc; false when it has gone.
inline bool ReadThreadCpuAt(const std::string& folder, ThreadCpu& cpu)
{
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    {
        std::ifstream stat(folder + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
            return false;
        cpu.name = line.substr(open + 1, close - open - 1);
        // After the name: state (field 3), ... utime (14), stime (15).
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int number = 3; number <= 15 && (rest >> field); ++number) {
            if (number == 14)
                cpu.userSeconds = std::strtod(field.c_str(), nullptr) * tick;
            else if (number == 15)
                cpu.systemSeconds = std::strtod(field.c_str(), nullptr) * tick;
        }
    }
    {
        std::ifstream schedstat(folder + "/schedstat");
        double run = 0;
        double wait = 0;
        if (schedstat >> run >> wait) {
            cpu.runSeconds = run * 1e-9;
            cpu.waitSeconds = wait * 1e-9;
        }
    }
    {
        std::ifstream status(folder + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                cpu.voluntarySwitches = std::strtoull(line.c_str() + 24, nullptr, 10);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                cpu.involuntarySwitches = std::strtoull(line.c_str() + 27, nullptr, 10);
        }
    }
    return true;
}

// The calling thread's figures.
inline ThreadCpu ReadOwnThreadCpu()
{
    ThreadCpu cpu;
    ReadThreadCpuAt("/proc/thread-self", cpu);
    return cpu;
}

// The threads alive now, by thread id.
inline std::map<int, ThreadCpu> ReadThreadCpu()
{
    std::map<int, ThreadCpu> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;
    while (dirent* entry = ::readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        ThreadCpu cpu;
        if (ReadThreadCpuAt(std::string("/proc/self/task/") + entry->d_name, cpu))
            threads[tid] = cpu;
    }
    ::closedir(tasks);
    return threads;
}

// What each thread of `after` spent since `before` (a thread that started
// in between counts from zero; one that ended is not counted).
inline std::map<int, ThreadCpu> ThreadCpuSince(const std::map<int, ThreadCpu>& before,
                                               const std::map<int, ThreadCpu>& after)
{
    std::map<int, ThreadCpu> spent;
    for (const auto& [tid, now] : after) {
        ThreadCpu delta = now;
        if (const auto found = before.find(tid); found != before.end()) {
            delta.userSeconds -= found->second.userSeconds;
            delta.systemSeconds -= found->second.systemSeconds;
            delta.runSeconds -= found->second.runSeconds;
            delta.waitSeconds -= found->second.waitSeconds;
            delta.voluntarySwitches -= found->second.voluntarySwitches;
            delta.involuntarySwitches -= found->second.involuntarySwitches;
        }
        spent[tid] = delta;
    }
    return spent;
}

// The sum over the threads that `member` picks.
inline ThreadCpu SumThreadCpu(const std::map<int, ThreadCpu>& threads,
                              const std::function<bool(int tid, const ThreadCpu&)>& member)
{
    ThreadCpu sum;
    for (const auto& [tid, cpu] : threads) {
        if (member(tid, cpu))
            sum += cpu;
    }
    return sum;
}

} // namespace Quorvane::Bench
