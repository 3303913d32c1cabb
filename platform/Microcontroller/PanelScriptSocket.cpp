/*
 * Splits the bytes of one Unix stream connection at a time into lines, hands them to the script
 * runner and writes each result back as one line. Open prepares the path, the wake pipe and the
 * listening socket before it starts the thread, because Run and Serve use them without a lock. Run
 * waits for a connection, and Serve reads it until the client ends, an answer cannot be sent or a
 * stop is requested. OnStopRequested writes a byte to the wake pipe that neither loop reads, so
 * the pipe stays readable and ends Serve first and then Run.
 */
#include "platform/Microcontroller/PanelScriptSocket.h"

#include "System/SendAll.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Quorvane::TovikPi {

namespace {

std::string Describe(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// The path must fit with its terminating zero: where sun_path has 108 bytes, a path of 107 is
// taken and one of 108 is refused rather than cut short.
bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a server answers at `address`.
bool SomeoneListens(const sockaddr_un& address)
{
    // Connecting is what tells a live server from a leftover file: the file outlives its process,
    // but a connection to it is then refused.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

} // namespace

PanelScriptSocket::PanelScriptSocket(EmulatedMicroControllers& controllers, PanelScriptHost& host, std::string path,
                                     PanelScriptRunner::Options options)
    : Thread(kThreadName)
    , mScreenFolder(options.screenFolder)
    , mRunner(controllers, host, std::move(options))
    , mPath(std::move(path))
{
}

PanelScriptSocket::~PanelScriptSocket()
{
    Close();
}

bool PanelScriptSocket::Open(std::string& error)
{
    if (mListener >= 0)
        return true;
    sockaddr_un address;
    if (!MakeAddress(mPath, address)) {
        error = "the socket path \"" + mPath + "\" is empty or longer than " + std::to_string(sizeof address.sun_path - 1) + " bytes";
        return false;
    }
    struct stat existing;
    // lstat does not follow links, so a symbolic link at the path counts as "not a socket" and is
    // left alone, even when it points to one.
    if (::lstat(mPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = "\"" + mPath + "\" exists and is not a socket";
            return false;
        }
        if (SomeoneListens(address)) {
            error = "\"" + mPath + "\" is served by another process";
            return false;
        }
        ::unlink(mPath.c_str());  // left behind by a server that ended
    }
    // Non-blocking, so that the write in OnStopRequested can never hold up the thread that asks
    // for the stop.
    if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = Describe("cannot make a pipe");
        return false;
    }
    mListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket file takes the socket's mode, so it never exists with a
    // wider one; the chmod after bind makes sure.
    if (mListener < 0 || ::fchmod(mListener, S_IRUSR | S_IWUSR) != 0 ||
        ::bind(mListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The message is built before Close, whose own system calls may overwrite errno. mInode is
        // still 0 here, so Close leaves whatever is at the path in place.
        error = Describe(("cannot make the socket \"" + mPath + "\"").c_str());
        Close();
        return false;
    }
    struct stat made;
    // listen comes last: until then connections are refused, so no client gets in before the mode
    // is set and the file's identity has been read.
    if (::chmod(mPath.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(mPath.c_str(), &made) != 0 || ::listen(mListener, 4) != 0) {
        error = Describe(("cannot serve the socket \"" + mPath + "\"").c_str());
        ::unlink(mPath.c_str());
        // Close would not remove the file at this point, since mInode is set only further down;
        // that is why the unlink above is done by hand.
        Close();
        return false;
    }
    mDevice = made.st_dev;
    mInode = made.st_ino;
    if (!Start(3, kPolicyOther, -1)) {
        error = "cannot start the thread \"" + std::string(kThreadName) + "\"";
        Close();
        return false;
    }
    return true;
}

void PanelScriptSocket::Close()
{
    // The thread is asked to end before the descriptors it polls are closed. Each descriptor is
    // then set to -1, so the destructor can call Close again after an explicit one and finds
    // nothing left to close.
    Stop(kDefaultStopTimeoutMs);
    if (mListener >= 0) {
        ::close(mListener);
        mListener = -1;
        struct stat current;
        // Device and inode together identify the file. If another server has since put its own
        // socket at the same path, the numbers differ and that file stays.
        if (mInode != 0 && ::lstat(mPath.c_str(), &current) == 0 && current.st_dev == mDevice && current.st_ino == mInode)
            ::unlink(mPath.c_str());
        mInode = 0;
    }
    for (int& end : mWake) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void PanelScriptSocket::OnStopRequested()
{
    if (mWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(mWake[1], &byte, 1);
    }
}

void PanelScriptSocket::Run()
{
    while (!ShouldStop()) {
        pollfd waits[2] = {{mListener, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "ERROR: panel control socket: %s\n", std::strerror(errno));
            return;
        }
        // A stop wins over a connection that arrived at the same moment.
        if (ShouldStop() || (waits[1].revents & POLLIN) != 0)
            return;
        if ((waits[0].revents & POLLIN) == 0)
            continue;
        const int connection = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Serve(connection);
        ::close(connection);
    }
}

bool PanelScriptSocket::Answer(int connection, const std::string& line)
{
    return SendAll(connection, line + "\n");
}

void PanelScriptSocket::Serve(int connection)
{
    std::string pending;
    bool skipping = false;  // inside a line that was too long
    int lineNumber = 0;
    // Takes its line by value because it trims it while `pending` stays as it was. The trimmed
    // carriage return lets clients end lines with CR LF. False means that the answer could not be
    // sent, which ends the connection.
    const auto runLine = [&](std::string line) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const PanelScriptRunner::LineResult result = mRunner.RunLine(line, lineNumber);
        if (!result.ok)
            return Answer(connection, "error: " + result.error);
        return Answer(connection, result.output.empty() ? "ok" : "ok " + result.output);
    };
    char buffer[1024];
    while (!ShouldStop()) {
        // The wake pipe is watched here as well, so a client that stays connected but silent
        // cannot delay a stop.
        pollfd waits[2] = {{connection, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((waits[1].revents & POLLIN) != 0)
            return;
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        // A last line without a newline is still run when the client ends its side. The tail of a
        // line that was too long is not, as it has already been answered.
        if (count <= 0) {
            if (!pending.empty() && !skipping)
                runLine(pending);
            return;
        }
        // One recv may bring several lines or only part of one, so `pending` carries the
        // unfinished part over to the next recv.
        for (ssize_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (skipping) {
                    skipping = false;
                } else if (!runLine(pending)) {
                    return;
                }
                pending.clear();
                continue;
            }
            if (skipping)
                continue;
            // A line of exactly 4096 bytes still passes; byte 4097 triggers the error. The line is
            // counted and answered here once, and the rest is dropped up to its newline, which
            // only clears `skipping`. The next line therefore gets the next number.
            if (pending.size() >= kMaxLineBytes) {
                ++lineNumber;
                if (!Answer(connection, "error: line " + std::to_string(lineNumber) + ": longer than " + std::to_string(kMaxLineBytes) + " bytes"))
                    return;
                pending.clear();
                skipping = true;
                continue;
            }
            pending += c;
        }
    }
}

std::unique_ptr<PanelScriptSocket> PanelScriptSocket::FromEnvironment(MicroControllers& controllers, PanelScriptHost& host,
                                                                      const std::function<const char*(const char*)>& lookup)
{
    // An empty variable counts as unset. `lookup`, when given, replaces the process environment.
    const auto get = [&](const char* name) -> const char* {
        const char* value = lookup ? lookup(name) : std::getenv(name);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    const char* path = get(kSocketVariable);
    if (path == nullptr)
        return nullptr;
    auto* emulated = dynamic_cast<EmulatedMicroControllers*>(&controllers);
    if (emulated == nullptr) {
        std::fprintf(stderr, "ERROR: %s is set, but the panel's controllers are the instrument's: no panel control socket\n", kSocketVariable);
        return nullptr;
    }
    PanelScriptRunner::Options options;
    if (const char* folder = get(kScreenFolderVariable)) {
        options.screenFolder = folder;
    } else {
        const std::string socket(path);
        const std::size_t slash = socket.rfind('/');
        // "/tmp/panel.sock" gives "/tmp", "/panel.sock" gives "/" and "panel.sock" gives ".".
        options.screenFolder = slash == std::string::npos ? "." : (slash == 0 ? "/" : socket.substr(0, slash));
    }
    auto server = std::make_unique<PanelScriptSocket>(*emulated, host, path, options);
    std::string error;
    if (!server->Open(error)) {
        std::fprintf(stderr, "ERROR: panel control socket: %s\n", error.c_str());
        return nullptr;
    }
    std::printf("Panel control socket: %s (pictures in %s)\n", path, options.screenFolder.c_str());
    // Flushed so that a program reading this output through a pipe sees the line at once, when it
    // can start to connect.
    std::fflush(stdout);
    return server;
}

} // namespace Quorvane::TovikPi
