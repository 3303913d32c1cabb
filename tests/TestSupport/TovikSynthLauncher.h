#pragma once

// The one way tests start the instrument program: TovikSynth through
// scripts/run-dev.sh, as `make run` starts it, on a sandbox system root of
// the test's own (with the test bank and the factory defaults when asked),
// emulated micro-controllers, the null sink or a WAV file, a free loopback
// port pair and the panel's control socket in the sandbox. The run's
// standard output and error go to files beside the sandbox; the launcher
// stops the program (a signal, or SIGKILL when it is destroyed still
// running) and gives its exit status and output.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Quorvane::TestSupport {

class TovikSynthLauncher {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // The program (in its build folder, beside the data writers).
        std::filesystem::path program;
        // The folder of the run: the sandbox system root is `folder`/system,
        // the output files `folder`/<name>.out and .err.
        std::filesystem::path folder;
        std::string name = "run";
        // Arguments after the program's name (the MIDI port and the API
        // port are added when `apiPort` is not 0).
        std::vector<std::string> arguments;
        // The RPC port (its notifications on the next); 0: the arguments as
        // they are. FreePortPair gives one.
        int apiPort = 0;
        // The test bank and factory defaults in the sandbox (run-dev.sh
        // writes them when missing); without, the data root stays as the
        // test laid it out.
        bool testData = true;
        // The panel's control socket at `folder`/panel.socket, its pictures
        // in `folder`/screens.
        bool panelSocket = false;
        // "null", or a WAV file's path.
        std::string audio = "null";
        std::map<std::string, std::string> environment;
    };

    explicit TovikSynthLauncher(Options options) : mOptions(std::move(options))
    {
        namespace fs = std::filesystem;
        fs::create_directories(SystemRoot());
        fs::create_directories(ScreenFolder());
        std::map<std::string, std::string> environment = mOptions.environment;
        environment["QUORVANE_SYSTEM_ROOT"] = SystemRoot().string();
        environment["TOVIKSYNTH_MCU"] = "emulated";
        if (mOptions.audio == "null") {
            environment["TOVIKSYNTH_AUDIO"] = "null";
        } else if (!mOptions.audio.empty()) {
            environment["TOVIKSYNTH_AUDIO"] = "wav";
            environment["TOVIKSYNTH_WAV_FILE"] = mOptions.audio;
        }
        if (!mOptions.testData)
            environment["TOVIKSYNTH_RUN_TEST_DATA"] = "no";
        // run-dev.sh serves a socket in the sandbox unless told none.
        environment["TOVIKSYNTH_PANEL_SOCKET"] = mOptions.panelSocket ? SocketPath().string() : "";
        if (mOptions.panelSocket)
            environment["TOVIKSYNTH_PANEL_SCREENS"] = ScreenFolder().string();

        std::vector<std::string> argv{"/bin/bash", RunDevScript().string(),
                                      mOptions.program.parent_path().string()};
        argv.insert(argv.end(), mOptions.arguments.begin(), mOptions.arguments.end());
        if (mOptions.apiPort != 0) {
            if (mOptions.arguments.empty())
                argv.push_back("omni");
            argv.push_back(std::to_string(mOptions.apiPort));
        }
        std::vector<char*> argvPointers;
        for (auto& argument : argv)
            argvPointers.push_back(argument.data());
        argvPointers.push_back(nullptr);

        // The caller's environment without its TOVIKSYNTH_ settings, then the
        // run's.
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            if (environment.count(key) == 0 && key.rfind("TOVIKSYNTH_", 0) != 0 && key != "QUORVANE_SYSTEM_ROOT")
                env.push_back(text);
        }
        for (const auto& [key, value] : environment)
            env.push_back(key + "=" + value);
        std::vector<char*> envPointers;
        for (auto& entry : env)
            envPointers.push_back(entry.data());
        envPointers.push_back(nullptr);

        const std::string out = OutPath().string();
        const std::string err = ErrPath().string();
        mPid = ::fork();
        if (mPid == 0) {
            // The program must not outlive a test that is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(outFd, STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
            ::_exit(127);
        }
    }

    ~TovikSynthLauncher()
    {
        if (mPid > 0 && !mStatus) {
            ::kill(mPid, SIGKILL);
            int status = 0;
            ::waitpid(mPid, &status, 0);
        }
    }
    TovikSynthLauncher(const TovikSynthLauncher&) = delete;
    TovikSynthLauncher& operator=(const TovikSynthLauncher&) = delete;

    // A port whose successor is free too, on the loopback's wildcard.
    static int FreePortPair()
    {
        std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                            static_cast<unsigned>(Clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int port = 20000 + static_cast<int>(random() % 12000);
            if (IsFree(port) && IsFree(port + 1))
                return port;
        }
        return 0;
    }
    static bool IsFree(int port)
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        if (probe < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return free;
    }
    // The repository's scripts/run-dev.sh.
    static std::filesystem::path RunDevScript()
    {
        return std::filesystem::weakly_canonical(std::filesystem::path(__FILE__).parent_path() / ".." / ".." /
                                                 "scripts" / "run-dev.sh");
    }

    bool Started() const { return mPid > 0; }
    pid_t GetPid() const { return mPid; }
    std::filesystem::path SystemRoot() const { return mOptions.folder / "system"; }
    std::filesystem::path DataRoot() const { return SystemRoot() / "data"; }
    std::filesystem::path SocketPath() const { return mOptions.folder / "panel.socket"; }
    std::filesystem::path ScreenFolder() const { return mOptions.folder / "screens"; }
    std::filesystem::path OutPath() const { return mOptions.folder / (mOptions.name + ".out"); }
    std::filesystem::path ErrPath() const { return mOptions.folder / (mOptions.name + ".err"); }
    std::string Out() const { return Read(OutPath()); }
    std::string Err() const { return Read(ErrPath()); }

    // Waits until standard output holds `text`; false when the program ended
    // or the time ran out first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (Out().find(text) != std::string::npos)
                return true;
            if (HasEnded())
                return Out().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    bool HasEnded()
    {
        if (mStatus)
            return true;
        int status = 0;
        if (mPid > 0 && ::waitpid(mPid, &status, WNOHANG) == mPid)
            mStatus = status;
        return mStatus.has_value();
    }

    // The wait status once the program ended within `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (!HasEnded() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return mStatus;
    }
    // The exit code of a run that ended normally; -1 otherwise.
    int ExitCode() const { return mStatus && WIFEXITED(*mStatus) ? WEXITSTATUS(*mStatus) : -1; }

    void Signal(int signal) { ::kill(mPid, signal); }
    // SIGTERM, then the exit status within `timeout`.
    std::optional<int> Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        if (!HasEnded())
            Signal(SIGTERM);
        return WaitForExit(timeout);
    }

    // The files the running program holds open, links resolved.
    std::vector<std::string> OpenFiles() const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path("/proc") / std::to_string(mPid) / "fd", error)) {
            std::error_code linkError;
            const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
            if (!linkError)
                files.push_back(target.string());
        }
        return files;
    }

private:
    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    const Options mOptions;
    pid_t mPid = -1;
    std::optional<int> mStatus;
};

} // namespace Quorvane::TestSupport
