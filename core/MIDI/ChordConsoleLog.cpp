/*
 * Queues chord lines as bare numbers and turns them into text only when Drain takes them out,
 * keeping formatting off the posting thread.
 */
#include "MIDI/ChordConsoleLog.h"

#include <cstdio>

namespace Quorvane {

bool ChordConsoleLog::Post(Kind kind, int note, int triggerKey)
{
    Line line;
    line.kind = kind;
    line.note = static_cast<std::int16_t>(note);
    line.triggerKey = static_cast<std::int16_t>(triggerKey);
    if (mLines.Push(std::move(line)))
        return true;
    mDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::string ChordConsoleLog::Format(const Line& line)
{
    // The longest text, with both numbers at -32768, takes 61 bytes including the terminator.
    char text[80];
    const char* format = line.kind == Kind::kPlayed ? "Chord processor played note %d, triggered by %d\n"
                                                    : "Chord processor turned off note %d, triggered by %d\n";
    std::snprintf(text, sizeof text, format, int{line.note}, int{line.triggerKey});
    return text;
}

} // namespace Quorvane
