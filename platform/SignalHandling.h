#pragma once

namespace Quorvane::TovikPi {

// The program's signal handling.
//
// SIGINT and SIGTERM set the quit flag, which the main loop polls; a second
// one while the program is already shutting down ends it at once (exit
// status 1), for a shutdown that hangs. SIGPIPE is ignored: a closed socket
// or pipe is reported by the write that meets it.
//
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT print "ERROR: fatal signal"
// and a backtrace to stderr, using only async-signal-safe calls (write,
// backtrace_symbols_fd; backtrace is loaded beforehand), on a stack of their
// own on the installing (main) thread, so a stack overflow there is reported
// too; the signal is then raised again
// with its default action, so the process ends as it would have (core dump
// included).
class SignalHandling {
public:
    // Installs the handlers (once per process; later calls do nothing).
    static void Install();

    static bool IsQuitRequested();
    // What SIGINT and SIGTERM do; also callable from any thread.
    static void RequestQuit();
    // Clears the flag (tests).
    static void ResetQuitRequest();
    // Sleeps until quit is requested or `milliseconds` passed; true when
    // quit is requested.
    static bool WaitForQuit(int milliseconds);
};

} // namespace Quorvane::TovikPi
