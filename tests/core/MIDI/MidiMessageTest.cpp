/*
 * Checks a MIDI message down to its bytes: where they are stored, how status and data are read,
 * which sequences count as complete, and what the SysEx builders produce. Up to four bytes live
 * inside the object and longer messages on the heap, so copying, moving and assigning are tried
 * for both kinds and across them. The comparisons go through a helper that copies the bytes out,
 * which makes them independent of the storage.
 */
#include "MIDI/MidiMessage.h"

#include "MIDI/MidiTestPayload.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Quorvane {
namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector Bytes(const MidiMessage& message)
{
    // The braces pick the vector's range constructor, because pointers do not convert to bytes. An
    // empty message gives an empty vector.
    return {message.GetData(), message.GetData() + message.GetSize()};
}

constexpr std::uint8_t M = MidiMessage::kManufacturerId;

TEST(MidiMessageTest, ShortMessagesAreInlineAndLongOnesOnTheHeap)
{
    // Four and five bytes sit on either side of the inline capacity.
    const std::uint8_t four[] = {0xF2, 0x01, 0x02, 0x03};
    const std::uint8_t five[] = {0xF0, 0x01, 0x02, 0x03, 0xF7};
    MidiMessage inlineMessage(four, 4);
    MidiMessage heapMessage(five, 5);
    EXPECT_TRUE(inlineMessage.IsInline());
    EXPECT_FALSE(heapMessage.IsInline());

    // Copies and moves keep the bytes and point at their own storage.
    MidiMessage inlineCopy = inlineMessage;
    MidiMessage heapCopy = heapMessage;
    EXPECT_TRUE(inlineCopy.IsInline());
    // Equal bytes at another address: the copy owns its own buffer.
    EXPECT_NE(heapCopy.GetData(), heapMessage.GetData());
    EXPECT_EQ(Bytes(heapCopy), ByteVector(five, five + 5));

    MidiMessage moved = std::move(inlineCopy);
    EXPECT_TRUE(moved.IsInline());
    EXPECT_EQ(Bytes(moved), ByteVector(four, four + 4));
    // A moved-from message is empty, for inline storage as well, where a move could have left the
    // bytes in place.
    EXPECT_TRUE(inlineCopy.IsEmpty());

    // Taken before the move, to compare with the address afterwards.
    const std::uint8_t* heapBytes = heapCopy.GetData();
    MidiMessage movedHeap = std::move(heapCopy);
    EXPECT_EQ(movedHeap.GetData(), heapBytes);  // the storage changed hands
    EXPECT_TRUE(heapCopy.IsEmpty());

    // Assignment between the two kinds, both ways.
    moved = heapMessage;
    EXPECT_EQ(Bytes(moved), ByteVector(five, five + 5));
    // Going back to a short message must return to inline storage, not keep the heap buffer in
    // use.
    moved = inlineMessage;
    EXPECT_TRUE(moved.IsInline());
    EXPECT_EQ(Bytes(moved), ByteVector(four, four + 4));

    movedHeap.ReleaseData();
    EXPECT_TRUE(movedHeap.IsEmpty());
    EXPECT_TRUE(movedHeap.IsInline());
}

// A message of every length up to past the inline capacity, made from
// bytes, copied and assigned over an inline and a heap message: the bytes
// are the source's, and an inline message's storage past them stays zero,
// as a copy of the whole length gives it.
TEST(MidiMessageTest, EveryLengthCopiesItsBytesAndNothingElse)
{
    // Six bytes give lengths on both sides of the inline capacity. None of them is zero, so a byte
    // copied beyond the length would show up in the zero check.
    const std::uint8_t source[] = {0x93, 0x41, 0x7F, 0x55, 0x66, 0x77};
    const std::uint8_t four[] = {0xF2, 0x0A, 0x0B, 0x0C};
    const std::uint8_t five[] = {0xF0, 0x01, 0x02, 0x03, 0xF7};
    const auto expectBytes = [&](const MidiMessage& message, std::uint32_t size) {
        EXPECT_EQ(Bytes(message), ByteVector(source, source + size)) << "size " << size;
        // Reading past the size is allowed for inline storage alone; a heap buffer need not have
        // anything there.
        if (!message.IsInline())
            return;
        // For size 2 this looks at bytes 2 and 3.
        for (std::uint32_t i = size; i < MidiMessage::kInlineCapacity; ++i) {
            EXPECT_EQ(message.GetData()[i], 0) << "size " << size << " byte " << i;
        }
    };
    for (std::uint32_t size = 0; size <= sizeof source; ++size) {
        const MidiMessage made(source, size);
        EXPECT_EQ(made.IsInline(), size <= MidiMessage::kInlineCapacity);
        expectBytes(made, size);
        const MidiMessage copy(made);
        expectBytes(copy, size);
        // Starts full of non-zero bytes: after assigning one byte, the old 0x0A, 0x0B and 0x0C
        // must be gone.
        MidiMessage overInline(four, 4);
        overInline = made;
        expectBytes(overInline, size);
        MidiMessage overHeap(five, 5);
        overHeap = made;
        expectBytes(overHeap, size);
        EXPECT_TRUE(overInline == made && overHeap == made);
    }
}

TEST(MidiMessageTest, FieldsOfChannelAndSystemMessages)
{
    const MidiMessage noteOn(0x93, 60, 100);
    // The status 0x93 splits into the command 0x90 and the channel 3, counted from 0.
    EXPECT_EQ(noteOn.GetCommand(), 0x90);
    EXPECT_EQ(noteOn.GetChannel(), 3);
    EXPECT_TRUE(noteOn.IsNoteOn());
    EXPECT_FALSE(noteOn.IsNoteOff());
    // A note on with velocity 0 counts as a note off, as MIDI defines it.
    EXPECT_TRUE(MidiMessage(0x90, 60, 0).IsNoteOff());
    EXPECT_TRUE(MidiMessage(0x8F, 60, 64).IsNoteOff());

    const MidiMessage clock = MidiMessage::GetTimingClockMessage();
    EXPECT_EQ(Bytes(clock), ByteVector{0xF8});
    EXPECT_TRUE(clock.IsTimingClock());
    EXPECT_TRUE(clock.IsRealTime());
    // System messages have no channel, which is reported as -1; their low four bits belong to the
    // status.
    EXPECT_EQ(clock.GetChannel(), -1);
    EXPECT_EQ(MidiMessage().GetStatus(), 0);
    // An index past the end reads as 0, not as memory outside the message.
    EXPECT_EQ(noteOn.GetByte(7), 0);
}

struct WellFormedCase {
    ByteVector bytes;
    bool wellFormed;
};

class MidiMessageWellFormedTest : public testing::TestWithParam<WellFormedCase> {};

TEST_P(MidiMessageWellFormedTest, TellsCompleteMessages)
{
    // For the case without bytes the size is 0 and the pointer may be null, which the constructor
    // has to accept.
    const MidiMessage message(GetParam().bytes.data(), static_cast<std::uint32_t>(GetParam().bytes.size()));
    EXPECT_EQ(message.IsWellFormed(), GetParam().wellFormed);
}

// A SysEx needs both its F0 and its F7, with no status byte in between, but may have no payload.
// An undefined status such as F9 is never complete, and neither is an F7 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiMessageWellFormedTest,
    testing::Values(WellFormedCase{{0x90, 60, 100}, true}, WellFormedCase{{0xC5, 3}, true},
                    WellFormedCase{{0xD0, 3, 4}, false},          // channel pressure has one data byte
                    WellFormedCase{{0x90, 60}, false},            // one data byte short
                    WellFormedCase{{0x90, 60, 0x80}, false},      // a status byte as data
                    WellFormedCase{{0x40, 60, 100}, false},       // no status byte
                    WellFormedCase{{}, false}, WellFormedCase{{0xF8}, true}, WellFormedCase{{0xF9}, false},
                    WellFormedCase{{0xF2, 1, 2}, true}, WellFormedCase{{0xF0, 1, 2, 0xF7}, true},
                    WellFormedCase{{0xF0, 0xF7}, true}, WellFormedCase{{0xF0, 1, 2}, false},
                    WellFormedCase{{0xF0, 1, 0x90, 0xF7}, false}, WellFormedCase{{0xF7}, false}));

TEST(MidiMessageTest, CreateSysExFramesThePayload)
{
    const std::uint8_t payload[] = {0x7D, 0x01, 0x02};
    // The caller passes the payload without framing: three bytes in, five bytes out.
    EXPECT_EQ(Bytes(MidiMessage::CreateSysEx(payload, 3)), (ByteVector{0xF0, 0x7D, 0x01, 0x02, 0xF7}));
    // A null payload is accepted with length 0, and the two framing bytes fit inline.
    const MidiMessage empty = MidiMessage::CreateSysEx(nullptr, 0);
    EXPECT_EQ(Bytes(empty), (ByteVector{0xF0, 0xF7}));
    EXPECT_TRUE(empty.IsInline());
}

struct TextSysExCase {
    std::int64_t modelId;
    std::uint16_t key;
    std::string text;
    ByteVector expected;
};

class CreateTextSysExTest : public testing::TestWithParam<TextSysExCase> {};

TEST_P(CreateTextSysExTest, Bytes)
{
    const auto& c = GetParam();
    const MidiMessage message = MidiMessage::CreateTextSysEx(c.modelId, c.key, c.text);
    EXPECT_EQ(Bytes(message), c.expected);
    // Holds for the clamped and cut cases too, so no data byte has its top bit set.
    EXPECT_TRUE(message.IsWellFormed());
}

// The identifier takes three 7-bit bytes, highest first, while the key goes low byte first: 0x0105
// is sent as 05 01. A zero byte follows the text before F7. Cutting to 7 bits turns F7 into 77 and
// E9 into 69.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateTextSysExTest,
    testing::Values(
        // id 0x4123 = 1 << 14 | 2 << 7 | 0x23; key 0x0105.
        TextSysExCase{0x4123, 0x0105, "Ok", {0xF0, M, 0x22, 0x01, 0x02, 0x23, 0x08, 0x05, 0x01, 'O', 'k', 0x00, 0xF7}},
        // The identifier is clamped to 0 .. 2^21 - 1.
        TextSysExCase{-5, 0, "", {0xF0, M, 0x22, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xF7}},
        TextSysExCase{std::int64_t{1} << 40, 0, "", {0xF0, M, 0x22, 0x7F, 0x7F, 0x7F, 0x08, 0x00, 0x00, 0x00, 0xF7}},
        // Key bytes and text bytes above 0x7F are cut to 7 bits, so that they
        // cannot pass for F7 or any other status byte.
        TextSysExCase{1, 0xF7F7, "\xF7\xE9", {0xF0, M, 0x22, 0x00, 0x00, 0x01, 0x08, 0x77, 0x77, 0x77, 0x69, 0x00, 0xF7}}));

TEST(MidiMessageTest, LoopbackMessageIsRecognisedExactly)
{
    constexpr std::int64_t kModel = 0x12345;
    const MidiMessage loopback = MidiMessage::CreateLoopbackMessage(kModel);
    // Seven bytes in front, 128 of payload and the closing F7.
    ASSERT_EQ(loopback.GetSize(), 136u);

    // The model 0x12345 is 4 << 14 | 0x46 << 7 | 0x45, which gives bytes 3 to 5.
    ByteVector expected{0xF0, M, 0x22, 0x04, 0x46, 0x45, 0x06};
    for (int i = 0; i < 128; ++i)
        expected.push_back(static_cast<std::uint8_t>(i));
    expected.push_back(0xF7);
    EXPECT_EQ(Bytes(loopback), expected);
    EXPECT_TRUE(loopback.IsLoopbackMessage(kModel));
    EXPECT_FALSE(loopback.IsLoopbackMessage(kModel + 1));

    const auto& payload = GetMidiTestPayload();
    EXPECT_EQ(ByteVector(payload.begin(), payload.end()), ByteVector(expected.begin() + 7, expected.end() - 1));

    // Any other byte, or one byte less, is not the loopback message.
    for (std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{6}, std::size_t{7},
                              std::size_t{100}, std::size_t{134}, std::size_t{135}}) {
        ByteVector changed = expected;
        // Flips the lowest bit. The positions cover the framing bytes, parts of the header, and
        // the first, an inner and the last payload byte.
        changed[index] ^= 0x01;
        EXPECT_FALSE(MidiMessage(changed.data(), 136).IsLoopbackMessage(kModel)) << "byte " << index;
    }
    ByteVector shorter = expected;
    // Removes the last payload byte and keeps F7, so the message is still framed and just one byte
    // too short.
    shorter.erase(shorter.end() - 2);
    EXPECT_FALSE(MidiMessage(shorter.data(), 135).IsLoopbackMessage(kModel));
    ByteVector longer = expected;
    // Inserted before F7, so the framing stays valid and the length alone gives it away.
    longer.insert(longer.end() - 1, 0x00);
    EXPECT_FALSE(MidiMessage(longer.data(), 137).IsLoopbackMessage(kModel));
}

} // namespace
} // namespace Quorvane
