#include "MIDI/ChordConsolePrinter.h"

#include "MIDI/ChordConsoleLog.h"

namespace Quorvane {

ChordConsolePrinter::ChordConsolePrinter(ChordConsoleLog& log, std::FILE* out) : mLog(log), mOut(out) {}

ChordConsolePrinter::~ChordConsolePrinter()
{
    Stop(true);
}

std::size_t ChordConsolePrinter::PrintPending()
{
    const std::size_t count = mLog.Drain([this](const char* text) { std::fputs(text, mOut); });
    if (count > 0)
        std::fflush(mOut);
    return count;
}

ChordConsoleLog& ChordConsolePrinter::GetSharedLog()
{
    // Never destroyed: processors and the timer thread may use them until
    // the very end of the process.
    struct Shared {
        ChordConsoleLog log;
        ChordConsolePrinter printer{log, stdout};
    };
    static Shared* const shared = [] {
        auto* created = new Shared;
        created->printer.Start(kIntervalMs);
        return created;
    }();
    return shared->log;
}

} // namespace Quorvane
