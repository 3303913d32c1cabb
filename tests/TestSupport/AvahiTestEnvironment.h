#pragma once

// A system bus and an avahi-daemon of a test's own, for the tests of the
// multicast DNS announcement, with avahi-browse and avahi-publish beside
// them.
//
// The bus is a dbus-daemon with the configuration in Avahi/system-bus.conf,
// listening on a socket in a folder of this process; DBUS_SYSTEM_BUS_ADDRESS
// names it for this process (the announcement's Avahi client) and every tool
// it runs. The daemon runs with Avahi/avahi-daemon.conf in a network and
// mount namespace of its own (unshare): its loopback interface, with the
// multicast flag set, is the only network it reaches, and a private /run
// holds its pid file and socket, so that tests running side by side, and an
// avahi-daemon of the machine, never meet. Making the namespaces needs root;
// without it, or without the programs, the environment cannot be made and
// the tests skip, saying why.
//
// The bus address stays the same for the whole process (libdbus reads it
// once), so that tests run one after the other in one process each get a
// bus at the same place. Everything started goes when the environment is
// destroyed, and with the test process should it be killed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/BuildPaths.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::TestSupport {

// One service that avahi-browse resolved.
struct BrowsedService {
    std::string name;
    std::string type;
    int port = 0;

    bool operator==(const BrowsedService&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BrowsedService& service)
{
    return out << '"' << service.name << "\" " << service.type << " port " << service.port;
}

// A program run beside the test, killed (and waited for) on destruction or
// when the test process dies; its output goes to a file.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(SIGTERM); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments` (the program found on PATH) with `environment`
    // added to this process's, output to `logPath`. False when it cannot be
    // started.
    bool Start(std::vector<std::string> arguments, const std::string& logPath,
               const std::vector<std::string>& environment = {})
    {
        Kill(SIGTERM);
        mLogPath = logPath;
        // Everything the child needs is made before fork: after it, only
        // calls that are safe in a copy of a threaded process.
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable(*entry);
            bool replaced = false;
            for (const std::string& added : environment)
                replaced = replaced || variable.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0;
            if (!replaced)
                variables.push_back(variable);
        }
        variables.insert(variables.end(), environment.begin(), environment.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0)
            return false;
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            const int input = ::open("/dev/null", O_RDONLY);
            ::dup2(input, STDIN_FILENO);
            // Nothing of the test (its server's sockets) is held open by the
            // daemons.
            ::close_range(3, ~0U, 0);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(log);
        if (child < 0)
            return false;
        mPid = child;
        return true;
    }

    // Sends `signal` and waits for the program to end (SIGKILL after 5 s).
    void Kill(int signal)
    {
        if (mPid <= 0)
            return;
        ::kill(mPid, signal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(mPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(mPid, SIGKILL);
                ::waitpid(mPid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mPid = -1;
    }

    // Sends `signal` without waiting (SIGSTOP, SIGCONT).
    void Signal(int signal)
    {
        if (mPid > 0)
            ::kill(mPid, signal);
    }

    pid_t GetPid() const { return mPid; }

    // True while the program runs.
    bool IsRunning()
    {
        if (mPid <= 0)
            return false;
        int status = 0;
        if (::waitpid(mPid, &status, WNOHANG) == 0)
            return true;
        mPid = -1;
        return false;
    }

    std::string Log() const
    {
        std::ifstream in(mLogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits up to `timeout` for `text` in the output; false when the program
    // ended or the time passed without it.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (Log().find(text) != std::string::npos)
                return true;
            if (!IsRunning())
                return Log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    pid_t mPid = -1;
    std::string mLogPath;
};

class AvahiTestEnvironment {
public:
    static constexpr std::chrono::milliseconds kWaitTimeout{20000};
    // One avahi-browse run: it ends within a second, or after the daemon's
    // resolver time-out of a few seconds for a service going away.
    static constexpr std::chrono::milliseconds kBrowseTimeout{10000};

    // The folder of this process's bus socket and the programs' output.
    static std::filesystem::path GetFolder()
    {
        return std::filesystem::temp_directory_path() / ("quorvane-avahi-" + std::to_string(::getpid()));
    }
    static std::string GetBusAddress() { return "unix:path=" + (GetFolder() / "bus").string(); }

    // Points this process at the test bus (whether it runs or not), so that
    // an Avahi client made from now on uses it.
    static void UseTestBus() { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", GetBusAddress().c_str(), 1); }

    // The environment with its bus running, and its daemon unless
    // `startDaemon` is false; null, with `whyNot` saying why, when it cannot
    // be made here.
    static std::unique_ptr<AvahiTestEnvironment> Make(std::string& whyNot, bool startDaemon = true)
    {
        for (const char* program : {"dbus-daemon", "avahi-daemon", "avahi-browse", "avahi-publish", "unshare", "ip"}) {
            if (!IsOnPath(program)) {
                whyNot = std::string(program) + " is not installed (Debian: dbus, avahi-daemon, avahi-utils, "
                                                "util-linux, iproute2)";
                return nullptr;
            }
        }
        if (::geteuid() != 0) {
            whyNot = "the test daemon's network namespace needs root";
            return nullptr;
        }
        auto environment = std::unique_ptr<AvahiTestEnvironment>(new AvahiTestEnvironment());
        if (!environment->StartBus(whyNot))
            return nullptr;
        if (startDaemon && !environment->StartDaemon(whyNot))
            return nullptr;
        return environment;
    }

    ~AvahiTestEnvironment()
    {
        StopDaemon();
        ResumeBus();
        mBus.Kill(SIGTERM);
        std::error_code ignored;
        std::filesystem::remove_all(GetFolder(), ignored);
    }

    // Starts avahi-daemon in its namespaces and waits until it serves;
    // false, with `whyNot`, when it does not.
    bool StartDaemon(std::string& whyNot)
    {
        StopDaemon();
        const std::filesystem::path log = GetFolder() / ("avahi-daemon-" + std::to_string(++mDaemonRuns) + ".log");
        const std::string script = "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
                                   "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '" +
                                   (GetConfigFolder() / "avahi-daemon.conf").string() + "'";
        if (!mDaemon.Start({"unshare", "--net", "--mount", "sh", "-c", script}, log.string(), {BusVariable()}) ||
            !mDaemon.WaitForLog("Server startup complete", kWaitTimeout)) {
            whyNot = "avahi-daemon did not start in a network namespace of its own: " + mDaemon.Log();
            mDaemon.Kill(SIGKILL);
            return false;
        }
        return true;
    }

    // Ends the daemon: SIGTERM lets it withdraw its services, SIGKILL as a
    // crash does.
    void StopDaemon(int signal = SIGTERM) { mDaemon.Kill(signal); }

    // Claims `name` on the daemon's network as another host would (a
    // conflicting unique SRV record from another address). False, with
    // `whyNot`, when it cannot be sent.
    bool ClaimOnNetwork(const std::string& name, const std::string& type, int port, std::string& whyNot)
    {
        if (!IsOnPath("nsenter") || !IsOnPath("python3")) {
            whyNot = "nsenter or python3 is not installed";
            return false;
        }
        const ToolRun run = RunTool({"nsenter", "-t", std::to_string(mDaemon.GetPid()), "-n", "python3",
                                     (GetConfigFolder() / "claim-service-name.py").string(), name, type,
                                     std::to_string(port)});
        whyNot = run.output;
        return run.status == 0;
    }

    // Holds the bus (SIGSTOP): a call on it blocks until ResumeBus.
    void PauseBus() { mBus.Signal(SIGSTOP); }
    void ResumeBus() { mBus.Signal(SIGCONT); }

    // What `avahi-browse -rtp` resolves of `type` now.
    static std::vector<BrowsedService> Browse(const std::string& type)
    {
        std::vector<BrowsedService> services;
        // A browse that hangs is killed and counts as one that found nothing;
        // the callers browse again.
        const ToolRun run =
            RunTool({"avahi-browse", "-rtp", type}, "/dev/null", false, kBrowseTimeout, /*timeoutFails=*/false);
        if (run.timedOut)
            std::fprintf(stderr, "avahi-browse -rtp %s did not end within %lld ms and was killed\n", type.c_str(),
                         static_cast<long long>(kBrowseTimeout.count()));
        for (const std::string& line : run.Lines()) {
            // =;interface;protocol;name;type;domain;host;address;port;txt
            std::vector<std::string> fields;
            std::stringstream stream(line);
            for (std::string field; std::getline(stream, field, ';');)
                fields.push_back(field);
            if (fields.size() < 9 || fields[0] != "=")
                continue;
            BrowsedService service{Unescape(fields[3]), fields[4], std::atoi(fields[8].c_str())};
            bool known = false;
            for (const BrowsedService& other : services)
                known = known || other == service;
            if (!known)
                services.push_back(service);
        }
        return services;
    }

    // Browses until `holds` is true of what is found or `timeout` has
    // passed; what was found last. A withdrawn service stays in the daemon's
    // cache for about a second after its goodbye.
    static std::vector<BrowsedService> BrowseUntil(const std::string& type,
                                                   const std::function<bool(const std::vector<BrowsedService>&)>& holds,
                                                   std::chrono::milliseconds timeout = kWaitTimeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<BrowsedService> found = Browse(type);
        while (!holds(found) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            found = Browse(type);
        }
        return found;
    }

    static bool Contains(const std::vector<BrowsedService>& services, const std::string& name, int port = -1)
    {
        for (const BrowsedService& service : services) {
            if (service.name == name && (port < 0 || service.port == port))
                return true;
        }
        return false;
    }

    // Publishes `name` with avahi-publish for as long as the returned
    // process lives; null when it was not established.
    std::unique_ptr<ChildProcess> Publish(const std::string& name, const std::string& type, int port)
    {
        auto publisher = std::make_unique<ChildProcess>();
        const std::filesystem::path log = GetFolder() / ("avahi-publish-" + std::to_string(++mPublishRuns) + ".log");
        if (!publisher->Start({"avahi-publish", "-s", name, type, std::to_string(port)}, log.string(),
                              {BusVariable()}) ||
            !publisher->WaitForLog("Established under name", kWaitTimeout)) {
            ADD_FAILURE() << "avahi-publish did not establish \"" << name << "\": " << publisher->Log();
            return nullptr;
        }
        return publisher;
    }

private:
    AvahiTestEnvironment() = default;

    static bool IsOnPath(const std::string& program)
    {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0)
                return true;
        }
        for (const char* folder : {"/usr/sbin", "/sbin"}) {
            if (::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) {
                // Root's programs, for a PATH that lacks them.
                const std::string extended = std::string(path != nullptr ? path : "") + ":" + folder;
                ::setenv("PATH", extended.c_str(), 1);
                return true;
            }
        }
        return false;
    }

    static std::filesystem::path GetConfigFolder()
    {
        return std::filesystem::path(BuildPaths::SourceRoot()) / "tests" / "TestSupport" / "Avahi";
    }
    static std::string BusVariable() { return "DBUS_SYSTEM_BUS_ADDRESS=" + GetBusAddress(); }

    bool StartBus(std::string& whyNot)
    {
        std::error_code ignored;
        std::filesystem::remove_all(GetFolder(), ignored);
        std::filesystem::create_directories(GetFolder(), ignored);
        UseTestBus();
        const std::filesystem::path socket = GetFolder() / "bus";
        if (!mBus.Start({"dbus-daemon", "--config-file=" + (GetConfigFolder() / "system-bus.conf").string(),
                         "--address=" + GetBusAddress(), "--nofork", "--nopidfile", "--print-address=1"},
                        (GetFolder() / "dbus-daemon.log").string()) ||
            !mBus.WaitForLog("unix:path=", kWaitTimeout)) {
            whyNot = "no system bus can be started: " + mBus.Log();
            return false;
        }
        return true;
    }

    // avahi-browse writes some characters of a name as \DDD (decimal).
    static std::string Unescape(const std::string& text)
    {
        std::string result;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
                std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
                result.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
                i += 3;
            } else if (text[i] == '\\' && i + 1 < text.size()) {
                result.push_back(text[++i]);
            } else {
                result.push_back(text[i]);
            }
        }
        return result;
    }

    ChildProcess mBus;
    ChildProcess mDaemon;
    int mDaemonRuns = 0;
    int mPublishRuns = 0;
};

} // namespace Quorvane::TestSupport
