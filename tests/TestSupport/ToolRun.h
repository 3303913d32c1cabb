#pragma once

// Runs a command line tool (sqlite3, protoc ...) beside a test and gives back
// what it printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace Quorvane::TestSupport {

// What one run of a tool gave.
struct ToolRun {
    // The exit status; -1 when the tool did not start or did not exit.
    int status = -1;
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
// failure.
inline ToolRun RunTool(std::vector<std::string> arguments, const std::string& input = "/dev/null",
                       bool withErrors = true)
{
    ToolRun run;
    int pipeEnds[2];
    if (arguments.empty() || ::pipe(pipeEnds) != 0) {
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
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0)
            run.output.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    run.status = waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
