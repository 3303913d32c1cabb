#pragma once

// Runs a command line tool (sqlite3, protoc ...) beside a test and gives back
// what it printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace Quorvane::TestSupport {

// How long a tool may run before it is taken as hanging.
inline constexpr std::chrono::milliseconds kToolTimeout{90000};

// What one run of a tool gave.
struct ToolRun {
    // The exit status; -1 when the tool did not start or did not exit.
    int status = -1;
    // True when the tool was killed for running past its time.
    bool timedOut = false;
    std::string output;

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    // The output, with "(the tool failed)" after it unless the tool exited
    // with 0: one text to compare with what a good run prints.
    std::string Transcript() const { return status == 0 ? output : output + "(the tool failed)"; }
};

// Runs `arguments` (the tool first, found on PATH) without a shell, its
// standard input read from `input`; its errors are part of the output when
// `withErrors`, dropped otherwise. A tool that cannot be started is a test
// failure; one still running after `timeout` is killed and is one too,
// unless `timeoutFails` is false (a caller that tries again).
inline ToolRun RunTool(std::vector<std::string> arguments, const std::string& input = "/dev/null",
                       bool withErrors = true, std::chrono::milliseconds timeout = kToolTimeout,
                       bool timeoutFails = true)
{
    ToolRun run;
    int pipeEnds[2];
    // Close-on-exec, so that no other program started meanwhile holds the
    // write end and keeps the end of the output from coming.
    if (arguments.empty() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no tool to run or no pipe";
        run.output = "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        ADD_FAILURE() << "the tool " << arguments[0] << " cannot be started (error " << spawned << ")";
        run.output = "the tool " + arguments[0] + " cannot be started";
        return run;
    }
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            continue;  // the time is checked again above
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count > 0)
            run.output.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    run.timedOut = timedOut;
    if (timedOut)
        ::kill(child, SIGKILL);
    if (timedOut && timeoutFails) {
        ADD_FAILURE() << "the tool " << arguments[0] << " did not end within " << timeout.count()
                      << " ms and was killed; it had printed: " << run.output;
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    run.status = !timedOut && waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The sqlite3 command line tool on the database `file`, without a start-up
// file: plain list mode, one line per row, columns joined by "|"; its errors
// are part of the output.
inline ToolRun RunSqliteTool(const std::string& file, const std::string& sql)
{
    return RunTool({"sqlite3", "-batch", "-bail", "-init", "/dev/null", file, sql});
}

} // namespace Quorvane::TestSupport
