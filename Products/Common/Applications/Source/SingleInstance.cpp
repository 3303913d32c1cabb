/*
 * Decides which start of a program becomes the running instance and passes the command lines of
 * later starts to it. ClaimOrHandOver alternates between trying the file lock and talking to the
 * lock's holder, until one succeeds, an error or refusal ends it, or the time is up. The winner
 * opens its socket at once but answers only after Listen, from callbacks of JUCE's event loop;
 * earlier connections wait in the socket's queue. Accept, Read and Close share the map of open
 * connections. The socket file is made and removed only while the lock is held.
 */
#include "Products/Common/Applications/Source/SingleInstance.h"

#include <juce_events/juce_events.h>

#include "System/SendAll.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace Quorvane::Common {

namespace {
namespace SingleInstanceParts {

// Connections of second starts kept open at once; more are closed at once.
constexpr std::size_t kMaxHandOverConnections = 16;
// The wait between two tries to reach an instance that is starting or going.
constexpr std::chrono::milliseconds kHandOverRetryPause{10};

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// The socket's address; false when the path does not fit.
bool SocketAddress(const std::filesystem::path& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The closing NUL must fit too, hence >= and not >. With Linux's 108 bytes a path of 107
    // characters passes and one of 108 is refused.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// The longest folder whose instance socket ("/<16 digits>.socket") fits
// into a socket's address.
constexpr std::size_t kMaxFolderLength = sizeof(sockaddr_un::sun_path) - 1 - 24;

// Letters, digits and dots stay, in lower case, and each other byte becomes a dash, so no slash
// can lead out of the base folder: "My App/2" for uid 1000 gives "my-app-2-1000".
std::string FolderName(const std::string& applicationName, uid_t user)
{
    std::string name;
    for (const char c : applicationName)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.'
                           ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                           : '-');
    return name + "-" + std::to_string(user);
}

// Asks the kernel who is at the other end, so nothing the peer sends can change the result.
// HandOver uses it before it sends, Accept before anything is read. A failed query counts as
// another user.
bool SameUser(int socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

} // namespace SingleInstanceParts
} // namespace

SingleInstance::Session SingleInstance::Session::Current()
{
    Session session;
    session.user = ::getuid();
    // An empty HOME counts as none and leads to the password file. Without an entry there, home
    // stays empty.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        session.home = home;
    else if (const passwd* entry = ::getpwuid(session.user); entry != nullptr && entry->pw_dir != nullptr)
        session.home = entry->pw_dir;
    if (const char* display = std::getenv("DISPLAY"))
        session.display = display;
    return session;
}

std::string SingleInstance::NormalisedHome(const std::string& home)
{
    if (home.empty())
        return home;
    // With an error_code a path that cannot be resolved does not throw; its text is then only
    // tidied by form, without a look at the disk.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(home, error);
    if (error)
        path = home;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    std::string text = (error ? path.lexically_normal() : resolved).string();
    // One folder must give one text, or two starts would take different locks: "/home/x/" and
    // "/home/x" both end as "/home/x". The size test keeps the root "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string SingleInstance::NormalisedDisplay(const std::string& display)
{
    if (display.empty())
        return ":0";
    // The dot is looked for only after the last colon, so dots in a host name are left alone:
    // "my.host:10.0" becomes "my.host:10".
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return display;
    const std::size_t dot = display.find('.', colon);
    // With nothing before or after the dot, as in ":.0" or ":0.", the text stays as it is.
    if (dot == std::string::npos || dot == colon + 1 || dot + 1 == display.size())
        return display;
    for (std::size_t i = dot + 1; i < display.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(display[i])) == 0)
            return display;
    return display.substr(0, dot);
}

std::string SingleInstance::InstanceName(const std::string& home, const std::string& display)
{
    // FNV-1a, 64 bits, over the two texts with a NUL between them.
    const std::string key = NormalisedHome(home) + '\0' + NormalisedDisplay(display);
    // The NUL in the key keeps the border between the texts: without it, home "/a" with display
    // "b:0" would hash like "/ab" with ":0".
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : key) {
        // The byte goes in unsigned, since a negative char would be widened with ones and flip the
        // upper 56 bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::filesystem::path SingleInstance::UserFolder(const std::filesystem::path& base, const std::string& applicationName,
                                                 uid_t user, std::string& whyNot)
{
    const std::filesystem::path folder = base / SingleInstanceParts::FolderName(applicationName, user);
    // Tested before the folder is made, so that none is left behind that could not be used. On
    // Linux the limit is 108 - 1 - 24 = 83 characters.
    if (folder.string().size() > SingleInstanceParts::kMaxFolderLength) {
        whyNot = "the folder " + folder.string() + " is too long a path for a socket";
        return {};
    }
    // An existing entry is no error yet, as mkdir does not say what it is; the checks below apply
    // to new and old folders alike.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        whyNot = "the folder " + folder.string() + " cannot be made: " + SingleInstanceParts::ErrorText(errno);
        return {};
    }
    struct stat status {};
    // lstat looks at the entry itself: a symbolic link of this name fails the folder test,
    // wherever it points.
    if (::lstat(folder.c_str(), &status) != 0) {
        whyNot = "the folder " + folder.string() + " cannot be read: " + SingleInstanceParts::ErrorText(errno);
        return {};
    }
    if (!S_ISDIR(status.st_mode)) {
        whyNot = folder.string() + " is not a folder";
        return {};
    }
    if (status.st_uid != user) {
        whyNot = "the folder " + folder.string() + " belongs to another user (uid " + std::to_string(status.st_uid) +
                 ")";
        return {};
    }
    // Any right for group or others refuses the folder: 0700 & 077 is 0, while 0750 & 077 leaves
    // 050.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        whyNot = "others may enter the folder " + folder.string() + " (mode " + mode + ")";
        return {};
    }
    return folder;
}

std::filesystem::path SingleInstance::UserFolder(const std::string& applicationName, uid_t user, std::string& whyNot)
{
    // An unsuitable runtime folder is no failure yet, so its reason is dropped and /tmp is tried;
    // whyNot tells of /tmp alone.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        std::string ignored;
        const std::filesystem::path folder = UserFolder(runtime, applicationName, user, ignored);
        if (!folder.empty())
            return folder;
    }
    return UserFolder("/tmp", applicationName, user, whyNot);
}

SingleInstance::SingleInstance(std::filesystem::path folder, std::string name)
    : mFolder(std::move(folder)), mName(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    // The callbacks hold this and the descriptor, so each is unregistered before its descriptor
    // closes and the object goes.
    for (const auto& [connection, text] : mConnections) {
        juce::LinuxEventLoop::unregisterFdCallback(connection);
        ::close(connection);
    }
    mConnections.clear();
    // Only a process that took the lock has a listener, so a start that handed over or failed
    // removes no socket here.
    if (mListener >= 0) {
        if (mListening)
            juce::LinuxEventLoop::unregisterFdCallback(mListener);
        // The socket goes before the lock, so that it is never a later
        // instance's socket that goes.
        ::unlink(SocketPath().c_str());
        ::close(mListener);
    }
    // The lock file stays: a start that opened it before it went could take
    // a lock on a file nobody else sees.
    if (mLock >= 0)
        ::close(mLock);
}

// One try, without waiting. flock ties the lock to the open file, not to the process, so a second
// object in the same process also gets kHeldElsewhere. The kernel drops the lock when the last
// descriptor closes, even after a crash.
SingleInstance::LockResult SingleInstance::TakeLock(std::string& whyNot)
{
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock after this process ends. O_NOFOLLOW makes a symbolic link at this path an error.
    const int file = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        whyNot = "the lock " + LockPath().string() + " cannot be opened: " + SingleInstanceParts::ErrorText(errno);
        return LockResult::kError;
    }
    int result = 0;
    while ((result = ::flock(file, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        mLock = file;
        return LockResult::kTaken;
    }
    // Kept before close, which may set errno itself.
    const int error = errno;
    ::close(file);
    if (error == EWOULDBLOCK)
        return LockResult::kHeldElsewhere;
    whyNot = "the lock " + LockPath().string() + " cannot be taken: " + SingleInstanceParts::ErrorText(error);
    return LockResult::kError;
}

// Called only with the lock held, which is what allows the unlink below: no other instance can be
// using the old socket, and bind would fail on a path that exists.
bool SingleInstance::OpenSocket(std::string& whyNot)
{
    sockaddr_un address{};
    if (!SingleInstanceParts::SocketAddress(SocketPath(), address)) {
        whyNot = SocketPath().string() + " is too long a path for a socket";
        return false;
    }
    // A socket left by an instance that ended without removing it.
    ::unlink(SocketPath().c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        whyNot = "no socket: " + SingleInstanceParts::ErrorText(errno);
        return false;
    }
    // From listen on, later starts can connect and send, even before Listen has been called.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, static_cast<int>(SingleInstanceParts::kMaxHandOverConnections)) != 0) {
        whyNot = "the socket " + SocketPath().string() + " cannot be opened: " + SingleInstanceParts::ErrorText(errno);
        ::close(listener);
        return false;
    }
    mListener = listener;
    return true;
}

// One try at the lock's holder. The result starts as kUnreachable, which makes the caller try
// again; kRefused ends the tries, and kTaken is set only for an "OK " line.
SingleInstance::Attempt SingleInstance::HandOver(const std::string& commandLine,
                                                 std::chrono::steady_clock::time_point end)
{
    Attempt attempt;
    sockaddr_un address{};
    if (!SingleInstanceParts::SocketAddress(SocketPath(), address)) {
        attempt.result = Attempt::kRefused;
        attempt.text = SocketPath().string() + " is too long a path for a socket";
        return attempt;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        attempt.result = Attempt::kRefused;
        attempt.text = "no socket: " + SingleInstanceParts::ErrorText(errno);
        return attempt;
    }
    // Happens while the holder has the lock but no socket yet, or is ending, so the result stays
    // kUnreachable.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        attempt.text =
            "its socket " + SocketPath().string() + " does not answer: " + SingleInstanceParts::ErrorText(errno);
        ::close(socket);
        return attempt;
    }
    if (!SingleInstanceParts::SameUser(socket)) {
        attempt.result = Attempt::kRefused;
        attempt.text = "its socket " + SocketPath().string() + " is another user's";
        ::close(socket);
        return attempt;
    }
    // Closing the sending side marks the end of the command line: Read takes it as complete once
    // its read returns 0. The answer can still come back on the other half.
    if (!SendAll(socket, commandLine) || ::shutdown(socket, SHUT_WR) != 0) {
        attempt.text = "it went while the command line was sent";
        ::close(socket);
        return attempt;
    }

    // The one line of the answer, up to the end of its stream.
    std::string answer;
    for (;;) {
        // Worked out anew each round, so that interrupted waits and an answer in pieces do not
        // extend the deadline. Less than a millisecond is cut to 0 and counts as over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            attempt.text = "it did not answer";
            break;
        }
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR) {
            attempt.text = "its answer cannot be waited for: " + SingleInstanceParts::ErrorText(errno);
            break;
        }
        if (polled <= 0)
            continue;
        char buffer[256];
        const ssize_t count = ::read(socket, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Past 4096 bytes the answer is read to its end but no longer kept, so at most 4095 + 256
        // bytes pile up.
        if (count > 0 && answer.size() < 4096) {
            answer.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count > 0)
            continue;
        // The end of the answer (or the connection reset by an instance
        // that went).
        const std::size_t lineEnd = answer.find('\n');
        const std::string line = answer.substr(0, lineEnd);
        // Without a newline the answer was cut off or never sent, so the try counts as
        // unreachable.
        if (lineEnd == std::string::npos) {
            attempt.text = "it went without an answer";
        } else if (line.rfind("OK ", 0) == 0) {
            attempt.result = Attempt::kTaken;
            attempt.runningProcess = static_cast<pid_t>(std::atol(line.c_str() + 3));
        } else if (line.rfind("REFUSED ", 0) == 0) {
            attempt.result = Attempt::kRefused;
            attempt.text = "it refused the command line: " + line.substr(8);
        } else {
            attempt.result = Attempt::kRefused;
            attempt.text = "its answer is no answer: \"" + line.substr(0, 200) + "\"";
        }
        break;
    }
    ::close(socket);
    return attempt;
}

SingleInstance::Claim SingleInstance::ClaimOrHandOver(const std::string& commandLine,
                                                      std::chrono::milliseconds timeout)
{
    Claim claim;
    // Tested before the lock, so the limit, the same one that Read applies, holds for a first
    // start too.
    if (commandLine.size() > kMaxCommandLineBytes) {
        claim.whyNot = "the command line is longer than " + std::to_string(kMaxCommandLineBytes) + " bytes";
        return claim;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string whyNot;
        switch (TakeLock(whyNot)) {
        case LockResult::kTaken:
            claim.outcome = Outcome::kFirst;
            if (!OpenSocket(whyNot))
                claim.whyNot = whyNot;
            return claim;
        case LockResult::kError:
            claim.whyNot = whyNot;
            return claim;
        case LockResult::kHeldElsewhere:
            break;
        }
        const Attempt attempt = HandOver(commandLine, end);
        if (attempt.result == Attempt::kTaken) {
            claim.outcome = Outcome::kHandedOver;
            claim.runningProcess = attempt.runningProcess;
            return claim;
        }
        if (attempt.result == Attempt::kRefused) {
            claim.whyNot = attempt.text;
            return claim;
        }
        // Tested after the try, so even a timeout of 0 gets one. The next round begins with the
        // lock again, since the holder may have gone and this process can then become the
        // instance.
        if (std::chrono::steady_clock::now() >= end) {
            claim.whyNot = "it could not be reached within " + std::to_string(timeout.count()) + " ms (" +
                           attempt.text + ")";
            return claim;
        }
        std::this_thread::sleep_for(SingleInstanceParts::kHandOverRetryPause);
    }
}

bool SingleInstance::Listen(Receiver receiver)
{
    if (mListener < 0)
        return false;
    // A second call only replaces the receiver; the callback is registered once.
    mReceiver = std::move(receiver);
    if (!mListening)
        juce::LinuxEventLoop::registerFdCallback(mListener, [this](int) { Accept(); });
    mListening = true;
    return true;
}

void SingleInstance::Accept()
{
    for (;;) {
        const int connection = ::accept4(mListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            // These errors concern one call or one connection, not the queue. Any other, such as
            // EAGAIN for an empty queue, ends the round.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The other start gets no answer line, counts that as unreachable and tries again after
        // kHandOverRetryPause. With 16 connections open, the 17th goes this way.
        if (!SingleInstanceParts::SameUser(connection) ||
            mConnections.size() >= SingleInstanceParts::kMaxHandOverConnections) {
            ::close(connection);
            continue;
        }
        mConnections.emplace(connection, std::string());
        juce::LinuxEventLoop::registerFdCallback(connection, [this, connection](int) { Read(connection); });
    }
}

void SingleInstance::Read(int connection)
{
    const auto found = mConnections.find(connection);
    if (found == mConnections.end())
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Nothing more for now: what came so far stays in the map, and the next callback adds to
        // it.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (count < 0) {
            Close(connection);
            return;
        }
        if (count > 0) {
            found->second.append(buffer, static_cast<std::size_t>(count));
            if (found->second.size() > kMaxCommandLineBytes) {
                SendAll(
                    connection,
                    "REFUSED the command line is longer than " + std::to_string(kMaxCommandLineBytes) + " bytes\n",
                    MSG_DONTWAIT);
                Close(connection);
                return;
            }
            continue;
        }
        // The whole command line.
        const std::string commandLine = std::move(found->second);
        // NUL is valid UTF-8, so it is looked for by itself.
        const bool text =
            commandLine.find('\0') == std::string::npos &&
            juce::CharPointer_UTF8::isValidString(commandLine.data(), static_cast<int>(commandLine.size()));
        // The answer goes out before the receiver runs, so the waiting start is not held up by the
        // receiver's work.
        SendAll(connection,
                                     text ? "OK " + std::to_string(::getpid()) + "\n"
                                          : std::string("REFUSED the command line is not UTF-8 text\n"),
                                     MSG_DONTWAIT);
        // This erases the entry that found points to, which is why the text was moved out before.
        Close(connection);
        if (text && mReceiver)
            mReceiver(commandLine);
        return;
    }
}

// Unregistering comes first, because a closed descriptor's number may come back for the next
// connection accepted.
void SingleInstance::Close(int connection)
{
    juce::LinuxEventLoop::unregisterFdCallback(connection);
    ::close(connection);
    mConnections.erase(connection);
}

} // namespace Quorvane::Common
