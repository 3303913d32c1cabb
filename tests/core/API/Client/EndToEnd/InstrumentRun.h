#pragma once

// One run of the real TovikSynth for the client's end-to-end tests, started
// as `make run` starts it (scripts/run-dev.sh with the build folder: the
// test bank and the factory defaults written into the system root, then the
// program), in a sandbox of the test's own with a free port pair on
// loopback and the null or the WAV sink. The program's output goes to files
// in the sandbox; it is killed when the run is destroyed, and with the test
// process.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/API/Client/ScriptedServer/ScriptedServer.h"

#ifndef QUORVANE_BUILD_DIR
#error "QUORVANE_BUILD_DIR must name the build folder that holds TovikSynth"
#endif
#ifndef QUORVANE_SOURCE_DIR
#error "QUORVANE_SOURCE_DIR must name the source tree"
#endif

namespace Quorvane::Testing {

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class InstrumentRun {
public:
    using Clock = std::chrono::steady_clock;

    // What the program prints once its server listens and its sound data
    // is loaded.
    static constexpr const char* kLoaded = "Success: sound data loaded";

    // Starts the program in a new sandbox; `wav` records the sound there
    // (the WAV sink) instead of the null sink.
    explicit InstrumentRun(const std::string& name, bool wav = false) : InstrumentRun(name, wav, {}) {}

    // The same with `environment` added to the start script's (as
    // TOVIKSYNTH_SUPERVISE=yes, which starts the program through the
    // development boot, as `make run` does), and `prepare` laying out the
    // sandbox's system root before the first start.
    InstrumentRun(const std::string& name, bool wav, std::map<std::string, std::string> environment,
                  const std::function<void(const std::filesystem::path& systemRoot)>& prepare = {})
        : mName(name), mWav(wav), mEnvironment(std::move(environment))
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("client-e2e-" + name + "-XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr)
            mSandbox = buffer.data();
        if (!mSandbox.empty() && prepare)
            prepare(SystemRoot());
        // A port taken between the probe and the program's bind: once more,
        // on another pair.
        for (int attempt = 0; attempt < 3 && !mSandbox.empty(); ++attempt) {
            mPort = FreePortPair();
            if (mPort == 0)
                break;
            Start();
            if (WaitForOutput(kLoaded, std::chrono::seconds(60)) && !BindFailed())
                return;
            Kill();
        }
        mPort = 0;
    }

    ~InstrumentRun()
    {
        Kill();
        std::error_code error;
        if (!mSandbox.empty() && std::getenv("QUORVANE_KEEP_SANDBOX") == nullptr)
            std::filesystem::remove_all(mSandbox, error);
    }

    InstrumentRun(const InstrumentRun&) = delete;
    InstrumentRun& operator=(const InstrumentRun&) = delete;

    // Starts the program again in the same sandbox on the same ports, as a
    // supervisor does after a recorded reboot; true once it serves.
    bool Restart()
    {
        Kill();
        Start();
        return WaitForOutput(kLoaded, std::chrono::seconds(60)) && !BindFailed();
    }

    // Sets a variable of the start script's environment for the next
    // Restart, or removes it (no value).
    void SetEnvironment(const std::string& key, const std::optional<std::string>& value)
    {
        if (value)
            mEnvironment[key] = *value;
        else
            mEnvironment.erase(key);
    }

    // True once the program runs and serves (0 ports otherwise).
    bool Running() const { return mPort != 0 && mPid > 0; }
    int Port() const { return mPort; }
    pid_t Pid() const { return mPid; }
    const std::filesystem::path& Sandbox() const { return mSandbox; }
    std::filesystem::path SystemRoot() const { return mSandbox / "system"; }
    std::filesystem::path WavFile() const { return mSandbox / (mName + ".wav"); }
    std::string Out() const { return ReadWholeFile(mSandbox / "run.out"); }
    std::string Err() const { return ReadWholeFile(mSandbox / "run.err"); }
    // Both outputs, for a failure message.
    std::string Transcript() const { return "--- stdout\n" + Out() + "--- stderr\n" + Err(); }

    // Waits until standard output holds `text` (at `from` or later); false
    // when the program ended or the time passed first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                       std::size_t from = 0)
    {
        return WaitFor([&] { return Out().find(text, from) != std::string::npos; }, timeout);
    }
    bool WaitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return WaitFor([&] { return Err().find(text) != std::string::npos; }, timeout);
    }

    void Signal(int signal) const
    {
        if (mPid > 0)
            ::kill(mPid, signal);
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

    // The wait status, once the program ended within `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout)
    {
        WaitFor([] { return false; }, timeout);
        return mStatus;
    }

    // Polls `condition` every 10 ms until it holds; false when the program
    // ended first (after one last look) or the time passed.
    template <class Condition>
    bool WaitFor(Condition condition, std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (condition())
                return true;
            if (HasEnded())
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

private:
    void Start()
    {
        const std::filesystem::path root = SystemRoot();
        std::map<std::string, std::string> environment{{"QUORVANE_SYSTEM_ROOT", root.string()},
                                                       {"TOVIKSYNTH_MCU", "emulated"}};
        if (mWav)
            environment["TOVIKSYNTH_WAV_FILE"] = WavFile().string();
        else
            environment["TOVIKSYNTH_AUDIO"] = "null";
        for (const auto& [key, value] : mEnvironment)
            environment[key] = value;
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('='));
            if (!environment.count(key) && key.rfind("TOVIKSYNTH_", 0) != 0)
                env.push_back(text);
        }
        for (const auto& [key, value] : environment)
            env.push_back(key + "=" + value);
        std::vector<std::string> argv{"/bin/bash", std::string(QUORVANE_SOURCE_DIR) + "/scripts/run-dev.sh",
                                      QUORVANE_BUILD_DIR, "omni", std::to_string(mPort)};
        std::vector<char*> argvPointers;
        for (std::string& argument : argv)
            argvPointers.push_back(argument.data());
        argvPointers.push_back(nullptr);
        std::vector<char*> envPointers;
        for (std::string& entry : env)
            envPointers.push_back(entry.data());
        envPointers.push_back(nullptr);
        const std::string out = (mSandbox / "run.out").string();
        const std::string err = (mSandbox / "run.err").string();
        mStatus.reset();
        const pid_t parent = ::getpid();
        mPid = ::fork();
        if (mPid == 0) {
            // The program must not outlive a test that is killed; the script
            // execs the program, which keeps this.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(outFd, STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
            ::_exit(127);
        }
    }

    bool BindFailed() const
    {
        const std::string err = Err();
        return err.find("cannot be served on port") != std::string::npos
            || err.find("cannot be published on port") != std::string::npos;
    }

    void Kill()
    {
        if (mPid > 0 && !HasEnded()) {
            ::kill(mPid, SIGCONT);
            ::kill(mPid, SIGKILL);
            int status = 0;
            ::waitpid(mPid, &status, 0);
            mStatus = status;
        }
    }

    std::string mName;
    bool mWav;
    std::map<std::string, std::string> mEnvironment;
    std::filesystem::path mSandbox;
    int mPort = 0;
    pid_t mPid = -1;
    std::optional<int> mStatus;
};

} // namespace Quorvane::Testing
