/*
 * Turns SIGINT and SIGTERM into a flag that the program polls, and makes fatal signals leave a
 * backtrace on stderr before the process ends. Install connects the handlers; after that the quit
 * handler and RequestQuit set the same atomic flag, which IsQuitRequested and WaitForQuit read.
 * The text helpers use neither the heap nor stdio, because a signal can interrupt code that holds
 * the locks of either.
 */
#include "platform/SignalHandling.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace Quorvane::TovikPi {

namespace {

// An atomic built on a lock could deadlock if the signal interrupted the thread holding that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is set from a signal handler");

std::atomic<bool> gQuitRequested{false};
std::atomic<int> gQuitSignals{0};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAlternateStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;

void WriteText(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    // write may take only part of the text or be interrupted, so the loop goes on from where it
    // stopped. Other errors end it, as a handler has nowhere to report them.
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteNumber(int value)
{
    char digits[16];
    int count = 0;
    // Negating as unsigned is also defined for the smallest int, whose magnitude does not fit in
    // an int.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        // Digits come out lowest first, 11 as 1 then 1 and 15 as 5 then 1, so the loop below
        // copies them backwards.
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < 15);
    char text[18];
    int position = 0;
    if (value < 0)
        text[position++] = '-';
    while (count > 0)
        text[position++] = digits[--count];
    text[position] = '\0';
    WriteText(text);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void HandleQuitSignal(int)
{
    // The interrupted code may be about to read errno, so the handler puts it back.
    const int saved = errno;
    // fetch_add returns the count before this signal: 0 for the first, which only sets the flag,
    // and 1 for the second, which exits. RequestQuit does not count, so one signal after it still
    // does not force the exit.
    if (gQuitSignals.fetch_add(1) >= 1 && gQuitRequested.load()) {
        WriteText("ERROR: interrupted again while shutting down; ending at once\n");
        ::_exit(1);
    }
    gQuitRequested.store(true);
    errno = saved;
}

void HandleFatalSignal(int signal)
{
    WriteText("ERROR: fatal signal ");
    WriteNumber(signal);
    WriteText(" (");
    WriteText(SignalName(signal));
    WriteText("), backtrace:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // End as the signal would have ended the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A signal is blocked while its handler runs; without this the raise below would stay pending
    // instead of ending the process.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

void SignalHandling::Install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // backtrace loads its unwinder on first use; do that now, outside
        // any signal handler.
        void* frames[2];
        ::backtrace(frames, 2);

        // Never freed, since a fatal signal may need this stack until the process ends.
        static char* alternateStack = new char[kAlternateStackBytes];
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = kAlternateStackBytes;
        ::sigaltstack(&stack, nullptr);

        struct sigaction quit {};
        quit.sa_handler = &HandleQuitSignal;
        sigemptyset(&quit.sa_mask);
        quit.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &quit, nullptr);
        ::sigaction(SIGTERM, &quit, nullptr);

        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);

        struct sigaction fatal {};
        fatal.sa_handler = &HandleFatalSignal;
        sigemptyset(&fatal.sa_mask);
        // SA_ONSTACK moves the handler to the stack set above, and SA_RESETHAND restores the
        // default action on entry, so a repeat of the signal does not run the handler again.
        fatal.sa_flags = SA_ONSTACK | SA_RESETHAND;
        for (int signal : kFatalSignals)
            ::sigaction(signal, &fatal, nullptr);
    });
}

bool SignalHandling::IsQuitRequested()
{
    // Pairs with the release in RequestQuit: a thread that sees the flag also sees what the
    // requester wrote before setting it.
    return gQuitRequested.load(std::memory_order_acquire);
}

void SignalHandling::RequestQuit()
{
    gQuitRequested.store(true, std::memory_order_release);
}

void SignalHandling::ResetQuitRequest()
{
    gQuitRequested.store(false);
    gQuitSignals.store(0);
}

bool SignalHandling::WaitForQuit(int milliseconds)
{
    // One slice is 1,000,000 ns, or 1 ms, so a request is noticed within about that time. Slices
    // can run long, so the whole wait may exceed `milliseconds`.
    const timespec slice{0, 1000000};
    for (int i = 0; i < milliseconds && !IsQuitRequested(); ++i)
        nanosleep(&slice, nullptr);
    return IsQuitRequested();
}

} // namespace Quorvane::TovikPi
