/*
 * Feeds raw byte streams to the parser and compares the messages it reports and the number of
 * drops it counts. Each case runs twice, in one call and byte by byte, because the parser must
 * keep its state between calls. The last test checks that a reset clears that state.
 */
#include "MIDI/MidiStreamParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

using ByteVector = std::vector<std::uint8_t>;

struct ParserCase {
    std::string name;
    ByteVector input;
    std::vector<ByteVector> expected;
    // Counts drops, not bytes: a SysEx or message cut short adds 1 whatever its length, while
    // stray data bytes add 1 each.
    std::uint64_t dropped;
};

class MidiStreamParserTest : public testing::TestWithParam<ParserCase> {};

// The callback runs inside Parse, so the list is complete when the call returns.
std::vector<ByteVector> ParseAll(const ByteVector& input, std::size_t maxSysEx, std::uint64_t& dropped)
{
    std::vector<ByteVector> messages;
    MidiStreamParser parser(
        [&](const MidiMessage& message) {
            messages.emplace_back(message.GetData(), message.GetData() + message.GetSize());
        },
        maxSysEx);
    parser.Parse(input.data(), input.size());
    dropped = parser.GetDroppedCount();
    return messages;
}

TEST_P(MidiStreamParserTest, Messages)
{
    std::uint64_t dropped = 0;
    // The limit of 16 includes F0 and F7: 14 payload bytes are kept, 15 make 17 bytes and are
    // dropped.
    EXPECT_EQ(ParseAll(GetParam().input, 16, dropped), GetParam().expected);
    EXPECT_EQ(dropped, GetParam().dropped);
}

TEST_P(MidiStreamParserTest, SameMessagesByteByByte)
{
    std::vector<ByteVector> messages;
    MidiStreamParser parser(
        [&](const MidiMessage& message) {
            messages.emplace_back(message.GetData(), message.GetData() + message.GetSize());
        },
        16);
    for (std::uint8_t byte : GetParam().input)
        parser.Parse(&byte, 1);
    EXPECT_EQ(messages, GetParam().expected);
}

// Real-time bytes come out at once, ahead of the message they interrupt, and leave it intact.
// SysEx and system common messages end running status, so the data bytes after them are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiStreamParserTest,
    testing::Values(
        ParserCase{"RunningStatus", {0x90, 60, 100, 62, 101, 64, 0}, {{0x90, 60, 100}, {0x90, 62, 101}, {0x90, 64, 0}}, 0},
        ParserCase{"RunningStatusTwoByte", {0xC2, 5, 6, 7}, {{0xC2, 5}, {0xC2, 6}, {0xC2, 7}}, 0},
        ParserCase{"ClockInsideNoteOn", {0x90, 0xF8, 60, 0xF8, 100}, {{0xF8}, {0xF8}, {0x90, 60, 100}}, 0},
        ParserCase{"RealTimeInsideSysEx", {0xF0, 0x7D, 0xFE, 0x01, 0xF7}, {{0xFE}, {0xF0, 0x7D, 0x01, 0xF7}}, 0},
        ParserCase{"SysExThenRunningStatusIsGone", {0x90, 60, 100, 0xF0, 1, 0xF7, 61, 100}, {{0x90, 60, 100}, {0xF0, 1, 0xF7}}, 2},
        ParserCase{"StatusCutsSysExShort", {0xF0, 1, 2, 0x80, 60, 0}, {{0x80, 60, 0}}, 1},
        ParserCase{"OversizedSysExDropped", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7, 0xF8}, {{0xF8}}, 1},
        ParserCase{"LargestSysExKept", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7},
                   {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7}}, 0},
        ParserCase{"StrayDataAndLoneEndDropped", {0x10, 0x20, 0xF7, 0x90, 1, 2}, {{0x90, 1, 2}}, 3},
        ParserCase{"SystemCommonEndsRunningStatus", {0xB0, 7, 100, 0xF3, 4, 7, 90}, {{0xB0, 7, 100}, {0xF3, 4}}, 2},
        ParserCase{"SongPositionAndTuneRequest", {0xF2, 1, 2, 0xF6}, {{0xF2, 1, 2}, {0xF6}}, 0},
        ParserCase{"UndefinedBytesDropped", {0xF4, 0xF9, 0xFD, 0xF5, 0xFA}, {{0xFA}}, 4},
        ParserCase{"NewStatusAbandonsHalfMessage", {0x90, 60, 0xB0, 1, 2}, {{0xB0, 1, 2}}, 1}),
    [](const testing::TestParamInfo<ParserCase>& info) { return info.param.name; });

TEST(MidiStreamParserResetTest, ForgetsRunningStatusAndPartialMessages)
{
    std::vector<ByteVector> messages;
    MidiStreamParser parser([&](const MidiMessage& message) {
        messages.emplace_back(message.GetData(), message.GetData() + message.GetSize());
    });
    // One whole note on, then a 61 that running status takes as the start of the next.
    const ByteVector first = {0x90, 60, 100, 61};
    parser.Parse(first.data(), first.size());
    parser.Reset();
    // Without the reset, 100 would complete {0x90, 61, 100}; after it, the byte belongs to nothing
    // and is dropped.
    const ByteVector second = {100, 0x80, 60, 0};
    parser.Parse(second.data(), second.size());
    EXPECT_EQ(messages, (std::vector<ByteVector>{{0x90, 60, 100}, {0x80, 60, 0}}));
}

} // namespace
} // namespace Quorvane
