/*
 * Runs the program as a child process in a loop, with the recovery step before each start.
 * Supervise notes the size of the request record, forks the program and waits for it; it boots
 * again when the child exited with 0, no stop signal came and a "reboot" line stands in the record
 * past the noted size. The signal handler shares sChild and sStopSignal with the loop, and a noted
 * signal is not cleared, so no further boot follows it.
 */
#include "platform/DevBoot/Supervisor.h"

#include "System/SystemPaths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Quorvane::DevBoot {

namespace {

std::atomic<pid_t> sChild{0};
std::atomic<int> sStopSignal{0};

// A signal that the terminal sent (Ctrl-C, a hang-up) went to the whole
// foreground process group, the program included: passing it on would give
// the program a second one, which ends it at once. Any other is passed on.
void PassOn(int signal, siginfo_t* info, void*)
{
    sStopSignal.store(signal);
    const pid_t child = sChild.load();
    // The test for a positive id matters: kill with 0 would signal the supervisor's whole process
    // group.
    if (child > 0 && (info == nullptr || info->si_code != SI_KERNEL))
        ::kill(child, signal);
}

std::string ReadRecord(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A record that does not exist yet counts as 0 bytes, so all that the program writes into it is
// new.
std::size_t RecordSize(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// Starts the program; -1 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& command)
{
    // Built before the fork. The pointers refer to the strings of `command`, which must stay
    // unchanged until execv; the null at the end is what execv stops at.
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the supervisor died before prctl took effect, no death signal would come any more.
        // The child then has another parent, which it sees here, and ends itself.
        if (::getppid() != parent)
            ::_exit(127);
        // The supervisor's own handlers are not the program's.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "ERROR: Supervisor: cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    return child;
}

} // namespace

bool RecordsReboot(const std::string& record, std::size_t from)
{
    if (from > record.size())
        from = 0;  // the record was replaced meanwhile
    std::size_t begin = from;
    while (begin < record.size()) {
        std::size_t end = record.find('\n', begin);
        if (end == std::string::npos)
            end = record.size();
        // Compares the whole line: "reboot" counts, "reboot now" does not. With from = 7, the
        // record "reboot\nstop\n" gives false, because the search begins at "stop".
        if (record.compare(begin, end - begin, "reboot") == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

SupervisorEnd Supervise(const std::vector<std::string>& command, const SupervisorOptions& options)
{
    SupervisorEnd end;
    end.exitStatus = 1;
    if (command.empty()) {
        std::fprintf(stderr, "ERROR: Supervisor: no program to start\n");
        return end;
    }
    if (!SystemPaths::IsDevelopmentMachine()) {
        std::fprintf(stderr, "ERROR: Supervisor: no sandbox system root (%s): development machines only\n",
                     SystemPaths::kEnvironmentVariable);
        return end;
    }
    struct sigaction action {};
    action.sa_sigaction = PassOn;
    // Without SA_RESTART a signal interrupts waitpid with EINTR, which is why the wait below is a
    // loop.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    const std::string record = SystemPaths::GetRequestRecordFile();
    while (end.starts < options.maxStarts) {
        if (sStopSignal.load() != 0) {
            end.exitStatus = 0;
            return end;
        }
        const RecoveryResult recovery = RunRecovery(options.bootLines);
        // A refused update does not stop the boot: the program that is already there starts.
        if (recovery.outcome == RecoveryOutcome::kFailed) {
            end.exitStatus = 1;
            return end;
        }
        // Taken before the start, so that a "reboot" line of an earlier run does not count for
        // this one.
        const std::size_t recordSize = RecordSize(record);
        const pid_t child = StartProgram(command);
        if (child < 0) {
            std::fprintf(stderr, "ERROR: Supervisor: cannot start %s: %s\n", command[0].c_str(), std::strerror(errno));
            end.exitStatus = 1;
            return end;
        }
        sChild.store(child);
        ++end.starts;
        // A signal that came between the check above and the start.
        if (const int signal = sStopSignal.load(); signal != 0)
            ::kill(child, signal);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        sChild.store(0);

        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        // A child killed by a signal has exit status 0 here, so `signal` must be looked at first,
        // as the reboot test does.
        end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        const bool rebooted = end.signal == 0 && end.exitStatus == 0 && sStopSignal.load() == 0 &&
                              RecordsReboot(ReadRecord(record), recordSize);
        if (!rebooted)
            return end;
        std::printf("Supervisor: the program ended with a reboot; booting again\n");
        std::fflush(stdout);
    }
    // Reached when maxStarts is used up, or at once when it is 0 or less; the limit keeps a
    // program that reboots each time from looping forever.
    std::fprintf(stderr, "ERROR: Supervisor: the program rebooted at each of its %d starts; not starting it again\n",
                 end.starts);
    end.exitStatus = 1;
    end.signal = 0;
    return end;
}

} // namespace Quorvane::DevBoot
