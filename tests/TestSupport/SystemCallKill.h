#pragma once

// Kills a writer in a child process at a chosen system call: the child runs
// `prepare`, then stops itself under ptrace; the parent steps it from
// system-call stop to system-call stop (each call's entry and exit) and
// sends SIGKILL at stop `killAt` (counted from 1). So a test can kill a
// write before and after every system call it makes, and then look at what
// is left on disk. Every run is bounded: a child that has not ended after
// `limit` is killed and reported.

#include <chrono>
#include <cstdlib>
#include <functional>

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

// killAt 0: the work runs to its end (to count its stops). `work` returns
// the child's exit status.
inline SystemCallKillRun RunAndKillAtSystemCall(const std::function<void()>& prepare, const std::function<int()>& work,
                                                int killAt, std::chrono::seconds limit = std::chrono::seconds(60))
{
    SystemCallKillRun run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        ::alarm(static_cast<unsigned>(limit.count()));
        prepare();
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::raise(SIGSTOP);
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0)
            break;
        signal = 0;
        if (::waitpid(child, &status, 0) != child)
            break;
        if (WIFEXITED(status)) {
            run.exitStatus = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status)) {
            run.timedOut = WTERMSIG(status) == SIGALRM;
            return run;
        }
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (++run.stops == killAt) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                run.killed = true;
                return run;
            }
        } else {
            // A signal for the child (its alarm, say): delivered.
            signal = WSTOPSIG(status);
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return run;
}

} // namespace Quorvane::Testing
