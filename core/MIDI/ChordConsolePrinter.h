#pragma once

#include <cstdio>

#include "System/SharedThreadTimer.h"

namespace Quorvane {

class ChordConsoleLog;

// Prints the lines of a chord console log on the "SharedThreadTimer"
// thread: every kIntervalMs while started, each pending line in order, to
// the given stream (flushed after each batch).
class ChordConsolePrinter : public SharedThreadTimer {
public:
    static constexpr int kIntervalMs = 20;

    ChordConsolePrinter(ChordConsoleLog& log, std::FILE* out);
    ~ChordConsolePrinter() override;

    // Prints what is pending now, on the calling (control) thread; returns
    // how many lines.
    std::size_t PrintPending();

    // The process-wide log of the chord processors. The first call starts
    // its printer (to standard output); both live until the process ends.
    // Control side.
    static ChordConsoleLog& GetSharedLog();

protected:
    void TimerCallback() override { PrintPending(); }

private:
    ChordConsoleLog& mLog;
    std::FILE* const mOut;
};

} // namespace Quorvane
