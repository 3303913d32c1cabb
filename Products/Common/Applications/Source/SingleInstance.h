#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Quorvane::Common {

// One running instance of the program per user, home folder and X display,
// and the hand-over of a second start's command line to it.
//
// The instance holds an exclusive lock (flock) on "<name>.lock" and listens
// on the Unix socket "<name>.socket", both in a folder of the user's own
// (mode 0700, below $XDG_RUNTIME_DIR or /tmp), so that no other user's
// files can stand in the way; the name is a digest of the home folder and
// the display. A second start that finds the lock taken connects to the
// socket, sends its command line (UTF-8, up to the end of its stream) and
// reads the one-line answer: "OK <process id>" or "REFUSED <reason>".
//
// Claiming runs before the program's windows; listening runs on the message
// thread (JUCE's event loop watches the sockets), and so does the receiver.
class SingleInstance {
public:
    static constexpr std::size_t kMaxCommandLineBytes = 65536;
    // How long a second start tries to reach the running instance, whose
    // message thread may be busy (a connection's attempts take seconds).
    static constexpr std::chrono::milliseconds kHandOverTimeout{30000};

    // Whom the program runs for, as the environment says.
    struct Session {
        uid_t user = 0;
        std::string home;
        std::string display;

        // getuid(), HOME (or the password file's home) and DISPLAY.
        static Session Current();
    };

    // The home folder as one text names it: made absolute, symbolic links
    // resolved where it exists, no trailing separator.
    static std::string NormalisedHome(const std::string& home);
    // The display without its screen number (":0.0" is ":0"); no display is
    // ":0", where the windowing system goes without one.
    static std::string NormalisedDisplay(const std::string& display);
    // The files' name for a home folder and display: 16 hexadecimal digits.
    static std::string InstanceName(const std::string& home, const std::string& display);

    // The user's folder for `applicationName`'s instances below `base`
    // ("<application name>-<uid>", lower case, blanks as dashes), made when
    // missing. Empty, with `whyNot`, when it is not a folder of the user's
    // own that nobody else may enter.
    static std::filesystem::path UserFolder(const std::filesystem::path& base, const std::string& applicationName,
                                            uid_t user, std::string& whyNot);
    // The folder below $XDG_RUNTIME_DIR when it is set, absolute and short
    // enough for a socket's path, below /tmp otherwise.
    static std::filesystem::path UserFolder(const std::string& applicationName, uid_t user, std::string& whyNot);

    enum class Outcome {
        kFirst,       // this process is the instance
        kHandedOver,  // the running instance took the command line
        kFailed,      // neither, see whyNot
    };
    struct Claim {
        Outcome outcome = Outcome::kFailed;
        // The instance that took the command line (kHandedOver).
        pid_t runningProcess = 0;
        // Why it failed; for kFirst, why hand-overs cannot be received (the
        // process is the instance all the same).
        std::string whyNot;
    };

    // The instance whose files are `folder`/`name`.lock and .socket.
    SingleInstance(std::filesystem::path folder, std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock and opens the socket, or hands `commandLine` to the
    // process that holds the lock. While that process cannot be reached
    // (starting, or going away) both are tried again until `timeout`.
    Claim ClaimOrHandOver(const std::string& commandLine, std::chrono::milliseconds timeout = kHandOverTimeout);

    // Once claimed (kFirst): every command line handed over from now on goes
    // to `receiver`, on the message thread. False when there is no socket.
    using Receiver = std::function<void(const std::string& commandLine)>;
    bool Listen(Receiver receiver);

    bool IsTheInstance() const { return mLock >= 0; }
    std::filesystem::path LockPath() const { return mFolder / (mName + ".lock"); }
    std::filesystem::path SocketPath() const { return mFolder / (mName + ".socket"); }

private:
    enum class LockResult { kTaken, kHeldElsewhere, kError };
    LockResult TakeLock(std::string& whyNot);
    bool OpenSocket(std::string& whyNot);

    struct Attempt {
        enum { kTaken, kRefused, kUnreachable } result = kUnreachable;
        pid_t runningProcess = 0;
        std::string text;
    };
    Attempt HandOver(const std::string& commandLine, std::chrono::steady_clock::time_point end);

    void Accept();
    void Read(int connection);
    void Close(int connection);

    const std::filesystem::path mFolder;
    const std::string mName;
    int mLock = -1;
    int mListener = -1;
    bool mListening = false;
    Receiver mReceiver;
    // The connections of second starts, by socket, with what they sent.
    std::map<int, std::string> mConnections;
};

} // namespace Quorvane::Common
