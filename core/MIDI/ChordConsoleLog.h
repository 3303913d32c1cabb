#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Context/SpscRing.h"

namespace Quorvane {

// The chord processor's console lines on their way from the thread that
// plays the performances' MIDI (the sub-rate pass) to a control thread that
// prints them.
//
// Post keeps only the line's kind and its two numbers in a lock-free ring:
// it never allocates, locks, formats or writes. Lines are posted from one
// thread at a time (the one that delivers the performances' MIDI) and taken
// from one control thread at a time, in the order they were posted. A line
// that finds the ring full is dropped and counted.
class ChordConsoleLog {
public:
    // 256 lines fit before lines are dropped.
    static constexpr std::size_t kRingSlots = 257;

    enum class Kind : std::uint8_t {
        kPlayed,     // "Chord processor played note %d, triggered by %d\n"
        kTurnedOff,  // "Chord processor turned off note %d, triggered by %d\n"
    };

    struct Line {
        Kind kind = Kind::kPlayed;
        std::int16_t note = 0;
        std::int16_t triggerKey = 0;
    };

    ChordConsoleLog() = default;
    ChordConsoleLog(const ChordConsoleLog&) = delete;
    ChordConsoleLog& operator=(const ChordConsoleLog&) = delete;

    // Producer side. False (and counted) when the ring is full.
    bool Post(Kind kind, int note, int triggerKey);

    // Consumer side: hands every pending line, formatted, to `write` (called
    // with a null-terminated text) in the order posted; returns how many.
    template <class Write>
    std::size_t Drain(Write&& write)
    {
        std::size_t count = 0;
        Line line;
        while (mLines.Pop(line)) {
            const std::string text = Format(line);
            write(text.c_str());
            ++count;
        }
        return count;
    }

    // Lines dropped because the ring was full.
    std::uint64_t GetDroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

    // The console text of a line, newline included.
    static std::string Format(const Line& line);

private:
    SpscRing<Line, kRingSlots> mLines;
    std::atomic<std::uint64_t> mDropped{0};
};

} // namespace Quorvane
