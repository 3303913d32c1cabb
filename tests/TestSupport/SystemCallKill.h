#pragma once

// Kills a writer in a child process at a chosen system call: the child runs
// `prepare`, then stops itself under ptrace; the parent steps it from
// system-call stop to system-call stop (each call's entry and exit) and
// sends SIGKILL at stop `killAt` (counted from 1). So a test can kill a
// write before and after every system call it makes, and then look at what
// is left on disk. Every run is bounded: a child that has not ended after
// `limit` is killed and reported. Several runs can go side by side.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Quorvane::Testing {

struct SystemCallKillRun {
    // System-call stops the work went through (up to the kill).
    int stops = 0;
    bool killed = false;
    // The child's exit status when it ended by itself; -1 otherwise.
    int exitStatus = -1;
    bool timedOut = false;
};

// Runs of the same work side by side, each in a child of its own: the
// i-th child runs `prepare(i)` and `work(i)` and is killed at stop
// `killAts[i]` (0: runs to its end). The calling thread steps all of them,
// so that what each stop costs (the child stops, the tracer wakes, the
// child goes on: two hand-overs between processes, slow on a loaded
// machine) overlaps between the children. The calling process must have
// no other children meanwhile.
inline std::vector<SystemCallKillRun> RunAndKillAtSystemCalls(const std::function<void(int)>& prepare,
                                                              const std::function<int(int)>& work,
                                                              const std::vector<int>& killAts,
                                                              std::chrono::seconds limit = std::chrono::seconds(60))
{
    const std::size_t count = killAts.size();
    std::vector<SystemCallKillRun> runs(count);
    std::vector<pid_t> children(count, -1);
    std::size_t live = 0;
    const auto finish = [&](std::size_t i) {
        children[i] = -1;
        --live;
    };
    // All prepare at once; each then waits, stopped, to be traced.
    std::vector<pid_t> forked(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(static_cast<unsigned>(limit.count()));
            prepare(static_cast<int>(i));
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(126);
            ::raise(SIGSTOP);
            ::_exit(work(static_cast<int>(i)));
        }
        forked[i] = child;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const pid_t child = forked[i];
        if (child < 0)
            continue;
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
            runs[i].exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            continue;
        }
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
        children[i] = child;
        ++live;
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            finish(i);
        }
    }
    while (live > 0) {
        int status = 0;
        const pid_t stopped = ::waitpid(-1, &status, __WALL);
        if (stopped < 0)
            break;
        const auto found = std::find(children.begin(), children.end(), stopped);
        if (found == children.end())
            continue;
        const std::size_t i = static_cast<std::size_t>(found - children.begin());
        SystemCallKillRun& run = runs[i];
        if (WIFEXITED(status)) {
            run.exitStatus = WEXITSTATUS(status);
            finish(i);
            continue;
        }
        if (WIFSIGNALED(status)) {
            run.timedOut = WTERMSIG(status) == SIGALRM;
            finish(i);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        int signal = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (++run.stops == killAts[i]) {
                ::kill(stopped, SIGKILL);
                ::waitpid(stopped, &status, 0);
                run.killed = true;
                finish(i);
                continue;
            }
        } else {
            // A signal for the child (its alarm, say): delivered.
            signal = WSTOPSIG(status);
        }
        if (::ptrace(PTRACE_SYSCALL, stopped, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0) {
            ::kill(stopped, SIGKILL);
            ::waitpid(stopped, &status, 0);
            finish(i);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (children[i] > 0) {
            int status = 0;
            ::kill(children[i], SIGKILL);
            ::waitpid(children[i], &status, 0);
        }
    }
    return runs;
}

// One run: killAt 0 runs the work to its end (to count its stops). `work`
// returns the child's exit status.
inline SystemCallKillRun RunAndKillAtSystemCall(const std::function<void()>& prepare, const std::function<int()>& work,
                                                int killAt, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return RunAndKillAtSystemCalls([&](int) { prepare(); }, [&](int) { return work(); }, {killAt}, limit).front();
}

} // namespace Quorvane::Testing
