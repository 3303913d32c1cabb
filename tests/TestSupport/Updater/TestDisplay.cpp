#include "TestSupport/Updater/TestDisplay.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace Quorvane::TestSupport {

namespace {

std::string Environment(const char* name, bool& had)
{
    const char* value = std::getenv(name);
    had = value != nullptr;
    return value != nullptr ? value : "";
}

// JUCE opens the X libraries itself (dlopen) and closes them when its GUI
// shuts down; what those libraries keep for the whole run (the locale's
// converters, the display's tables) is then held only by globals that went
// with them, and LeakSanitizer reports it as lost. Opened once more here,
// never to be unloaded, they keep those globals to the end of the run.
void KeepXLibrariesLoaded()
{
    static const bool kept = [] {
        for (const char* name : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                                 "libXrender.so.1", "libXrandr.so.2"})
            ::dlopen(name, RTLD_NOW | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}

} // namespace

TestDisplay::~TestDisplay()
{
    if (mServer > 0) {
        ::kill(mServer, SIGTERM);
        int status = 0;
        ::waitpid(mServer, &status, 0);
    }
    if (mScope == Scope::kThisProcess) {
        if (mHadDisplay)
            ::setenv("DISPLAY", mOldDisplay.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        if (mHadHome)
            ::setenv("HOME", mOldHome.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    std::error_code ignored;
    if (!mHome.empty())
        std::filesystem::remove_all(mHome, ignored);
}

bool TestDisplay::Start(std::string& whyNot, int width, int height)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        whyNot = "Xvfb is not installed (Debian: xvfb)";
        return false;
    }
    mOldDisplay = Environment("DISPLAY", mHadDisplay);
    mOldHome = Environment("HOME", mHadHome);

    char folder[] = "/tmp/quorvane-updater-home-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        whyNot = "no temporary home folder";
        return false;
    }
    mHome = folder;

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        whyNot = "no pipe for Xvfb";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string displayFd = std::to_string(pipe[1]);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(pipe[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Without auto-repeat (-r): a key the tests press stays one press
        // however long the machine keeps xdotool from sending its release,
        // where the server would press it again every 40 ms after 660 ms,
        // in whatever window has the focus by then (a box that opened meanwhile
        // answered with the Return of the menu that opened it).
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                "tcp", "-noreset", "-r", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    if (child < 0) {
        ::close(pipe[0]);
        whyNot = "Xvfb cannot be started";
        return false;
    }
    mServer = child;

    // Xvfb writes the display number once it serves.
    std::string number;
    pollfd ready{pipe[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char c = 0;
        const ssize_t got = ::read(pipe[0], &c, 1);
        if (got <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    ::close(pipe[0]);
    if (number.empty()) {
        whyNot = "Xvfb did not start";
        return false;
    }
    mDisplayName = ":" + number;
    KeepXLibrariesLoaded();
    if (mScope == Scope::kThisProcess) {
        ::setenv("DISPLAY", mDisplayName.c_str(), 1);
        ::setenv("HOME", mHome.c_str(), 1);
    }
    return true;
}

} // namespace Quorvane::TestSupport
