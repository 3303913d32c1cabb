/*
 * Passes chord processor messages through a bounded queue and checks the text that comes out the
 * other end. Post puts a kind and two note numbers in, and Drain hands each waiting entry to a
 * callback as a finished line, oldest first. A full queue refuses new entries and counts them. One
 * test runs the two ends on separate threads, and the last one has ChordConsolePrinter write the
 * lines to a stream.
 */
#include "MIDI/ChordConsoleLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "MIDI/ChordConsolePrinter.h"

namespace Quorvane {
namespace {

std::vector<std::string> Drain(ChordConsoleLog& log)
{
    std::vector<std::string> lines;
    // Each text is copied into a string at once, so the result does not rely on the pointer after
    // the callback returns.
    log.Drain([&](const char* text) { lines.emplace_back(text); });
    return lines;
}

TEST(ChordConsoleLogTest, LinesArriveInOrderWithTheirTexts)
{
    ChordConsoleLog log;
    EXPECT_TRUE(log.Post(ChordConsoleLog::Kind::kPlayed, 64, 60));
    EXPECT_TRUE(log.Post(ChordConsoleLog::Kind::kTurnedOff, 64, 60));
    EXPECT_TRUE(log.Post(ChordConsoleLog::Kind::kPlayed, 0, 127));
    EXPECT_EQ(Drain(log), (std::vector<std::string>{"Chord processor played note 64, triggered by 60\n",
                                                    "Chord processor turned off note 64, triggered by 60\n",
                                                    "Chord processor played note 0, triggered by 127\n"}));
    EXPECT_TRUE(Drain(log).empty());
}

TEST(ChordConsoleLogTest, FullQueueDropsAndCountsLines)
{
    ChordConsoleLog log;
    // The ring holds one entry fewer than it has slots.
    const int capacity = static_cast<int>(ChordConsoleLog::kRingSlots - 1);
    for (int i = 0; i < capacity; ++i)
        EXPECT_TRUE(log.Post(ChordConsoleLog::Kind::kPlayed, i % 128, 1));
    // Both kinds are refused once the ring is full, and each refusal adds one to the count.
    EXPECT_FALSE(log.Post(ChordConsoleLog::Kind::kPlayed, 1, 2));
    EXPECT_FALSE(log.Post(ChordConsoleLog::Kind::kTurnedOff, 3, 4));
    EXPECT_EQ(log.GetDroppedCount(), 2u);

    const std::vector<std::string> lines = Drain(log);
    ASSERT_EQ(static_cast<int>(lines.size()), capacity);
    // The last line is the last one accepted, so a full queue turns away the newest lines and
    // keeps those already waiting.
    EXPECT_EQ(lines.back(), "Chord processor played note " + std::to_string((capacity - 1) % 128) +
                                ", triggered by 1\n");
    // Room again once drained; the count stays.
    EXPECT_TRUE(log.Post(ChordConsoleLog::Kind::kPlayed, 5, 6));
    EXPECT_EQ(log.GetDroppedCount(), 2u);
}

TEST(ChordConsoleLogTest, ControlThreadTakesLinesPostedOnAnotherThreadInOrder)
{
    ChordConsoleLog log;
    constexpr int kLines = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kLines; ++i) {
            // A refused line is tried again until there is room, so none is lost; the refusals
            // still count as dropped, which is why that count is not checked here.
            while (!log.Post(ChordConsoleLog::Kind::kPlayed, i % 128, i / 128))
                std::this_thread::yield();
        }
    });
    std::vector<std::string> lines;
    while (static_cast<int>(lines.size()) < kLines) {
        if (log.Drain([&](const char* text) { lines.emplace_back(text); }) == 0)
            std::this_thread::yield();
    }
    // Joined after the draining: if the ring holds fewer than kLines lines, a producer waiting for
    // room would never finish with nobody draining.
    producer.join();
    for (int i = 0; i < kLines; ++i) {
        // The two numbers together identify a line: 1999 gives note 79 and trigger 15, as 15 × 128
        // + 79 = 1999. A lost, doubled or swapped line therefore fails.
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], "Chord processor played note " + std::to_string(i % 128) +
                                                          ", triggered by " + std::to_string(i / 128) + "\n");
    }
}

TEST(ChordConsolePrinterTest, PrintsPendingLinesToItsStream)
{
    ChordConsoleLog log;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // The printer writes to out, so its scope ends before the stream is read back and closed.
        ChordConsolePrinter printer(log, out);
        log.Post(ChordConsoleLog::Kind::kPlayed, 62, 62);
        log.Post(ChordConsoleLog::Kind::kTurnedOff, 62, 62);
        EXPECT_EQ(printer.PrintPending(), 2u);
        EXPECT_EQ(printer.PrintPending(), 0u);
    }
    // A stream opened for both needs repositioning between writing and reading; this also goes
    // back to the first line.
    std::rewind(out);
    char buffer[256] = {};
    const std::size_t size = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size),
              "Chord processor played note 62, triggered by 62\nChord processor turned off note 62, triggered by 62\n");
}

} // namespace
} // namespace Quorvane
