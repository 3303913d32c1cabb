/*
 * Checks the two operations that derive a new message from an old one: moving its note by
 * semitones and replacing its channel. Notes that would leave 0 to 127 are folded back by whole
 * octaves, so the pitch class survives. Messages without a note, or without a channel, come back
 * unchanged.
 */
#include "MIDI/MidiMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvane {
namespace MidiMessageTransposeTests {

using ByteVector = std::vector<std::uint8_t>;

ByteVector Bytes(const MidiMessage& message)
{
    return {message.GetData(), message.GetData() + message.GetSize()};
}

struct TransposeCase {
    // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    ByteVector in;
    int semitones;
    ByteVector out;
};

class MidiMessageTransposedTest : public testing::TestWithParam<TransposeCase> {};

TEST_P(MidiMessageTransposedTest, Bytes)
{
    const TransposeCase& c = GetParam();
    const MidiMessage message(c.in.data(), static_cast<std::uint32_t>(c.in.size()));
    EXPECT_EQ(Bytes(message.Transposed(c.semitones)), c.out);
}

// Folding in numbers: 3 - 5 = -2 becomes 10, 0 - 25 = -25 becomes 11, 125 + 5 = 130 becomes 118. A
// note on with velocity 0 is turned into a real note off with velocity 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiMessageTransposedTest,
    testing::Values(
        TransposeCase{"NoteOnKeepsStatusAndVelocity", {0x93, 60, 100}, 7, {0x93, 67, 100}},
        TransposeCase{"NoteOnZeroBecomesNoteOffWith64", {0x95, 60, 0}, -2, {0x85, 58, 64}},
        TransposeCase{"NoteOffKeepsItsVelocity", {0x82, 60, 33}, 12, {0x82, 72, 33}},
        TransposeCase{"PolyPressureMovesItsNote", {0xA1, 60, 90}, 1, {0xA1, 61, 90}},
        TransposeCase{"BelowZeroFoldsIntoTheLowestOctave", {0x90, 3, 100}, -5, {0x90, 10, 100}},
        TransposeCase{"FarBelowKeepsThePitchClass", {0x90, 0, 100}, -25, {0x90, 11, 100}},
        TransposeCase{"AboveFoldsIntoTheHighestOctave", {0x90, 125, 100}, 5, {0x90, 118, 100}},
        TransposeCase{"FarAboveKeepsThePitchClass", {0x80, 127, 10}, 24, {0x80, 127, 10}},
        TransposeCase{"ControlChangeIsCopied", {0xB0, 64, 127}, 5, {0xB0, 64, 127}},
        TransposeCase{"PitchBendIsCopied", {0xE2, 0, 64}, 5, {0xE2, 0, 64}},
        TransposeCase{"SystemMessageIsCopied", {0xF8}, 5, {0xF8}}),
    [](const testing::TestParamInfo<TransposeCase>& info) { return info.param.name; });

TEST(MidiMessageTest, FoldedNotesKeepTheirPitchClass)
{
    for (int note = 0; note < 128; ++note) {
        for (int semitones : {-130, -61, -13, 13, 61, 130}) {
            const MidiMessage moved = MidiMessage(0x90, static_cast<std::uint8_t>(note), 100).Transposed(semitones);
            // The remainder of a negative number is negative in C++, hence the second step: 0 -
            // 130 leaves -10, which becomes 2.
            const int expected = ((note + semitones) % 12 + 12) % 12;
            ASSERT_EQ(moved.GetData1() % 12, expected) << note << " " << semitones;
            ASSERT_LE(moved.GetData1(), 127);
        }
    }
}

TEST(MidiMessageTest, WithChannelReplacesOnlyTheChannelOfChannelMessages)
{
    EXPECT_EQ(Bytes(MidiMessage(0x93, 60, 100).WithChannel(0)), (ByteVector{0x90, 60, 100}));
    EXPECT_EQ(Bytes(MidiMessage(0xB0, 7, 1).WithChannel(15)), (ByteVector{0xBF, 7, 1}));
    EXPECT_EQ(Bytes(MidiMessage(0xD4, 9).WithChannel(2)), (ByteVector{0xD2, 9}));
    // The low bits of 0xF8 are no channel; replacing them by 3 would make it 0xF3, another
    // message.
    EXPECT_EQ(Bytes(MidiMessage(0xF8).WithChannel(3)), (ByteVector{0xF8}));
}

} // namespace MidiMessageTransposeTests
} // namespace Quorvane
