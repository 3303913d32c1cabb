#include "MIDI/RawMidiOutputWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace Quorvane {
namespace RawMidiOutputWriterTests {

using Bytes = std::vector<std::uint8_t>;
using Result = RawMidiOutputWriter::Result;

// A driver buffer that drains at a fixed rate while the writer waits; what it
// accepts is what goes onto the wire.
class FakePort : public RawMidiOutputWriter::Port {
public:
    std::size_t capacity = 64;
    std::size_t used = 0;
    std::size_t drainPerMs = 3;
    std::int64_t stallAfterMs = 1000000;  // no draining after this ...
    std::int64_t resumeAtMs = 1000000;    // ... until this
    std::size_t acceptPerWrite = 1000000;
    std::size_t acceptTotal = 1000000;    // then the driver takes nothing more
    long roomError = 0;
    std::int64_t now = 0;
    Bytes wire;

    std::size_t GetBufferSize() override { return capacity; }
    long GetRoom() override { return roomError != 0 ? roomError : static_cast<long>(capacity - used); }
    long Write(const std::uint8_t* bytes, std::size_t size) override
    {
        const std::size_t count = std::min({size, capacity - used, acceptPerWrite, acceptTotal});
        if (count == 0)
            return -EAGAIN;
        wire.insert(wire.end(), bytes, bytes + count);
        used += count;
        acceptTotal -= count;
        return static_cast<long>(count);
    }
    void WaitForRoom(int timeoutMs) override
    {
        EXPECT_GE(timeoutMs, 1);
        now += 1;
        if (now <= stallAfterMs || now >= resumeAtMs)
            used -= std::min(used, drainPerMs);
    }
    std::int64_t GetMilliseconds() override { return now; }
};

Bytes SysEx(std::size_t size)
{
    Bytes bytes(size, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

constexpr std::int64_t kNever = 1000000;

struct WriteCase {
    std::string name;
    Bytes message;
    std::size_t used;            // bytes already in the buffer
    std::size_t drainPerMs;
    std::int64_t stallAfterMs;
    std::int64_t resumeAtMs;
    std::size_t acceptTotal;
    Result result;
    std::size_t wireBytes;       // bytes of the message on the wire
    bool endedWithF7;            // an F7 was added after the cut
};

class RawMidiOutputWriterTest : public testing::TestWithParam<WriteCase> {};

TEST_P(RawMidiOutputWriterTest, MessageGoesOutWholeOrNotAtAll)
{
    const WriteCase& c = GetParam();
    FakePort port;
    port.used = c.used;
    port.drainPerMs = c.drainPerMs;
    port.stallAfterMs = c.stallAfterMs;
    port.resumeAtMs = c.resumeAtMs;
    port.acceptTotal = c.acceptTotal;
    const RawMidiOutputWriter::Outcome outcome = RawMidiOutputWriter::Write(port, c.message.data(), c.message.size(), 10);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.droppedBytes, c.message.size() - c.wireBytes);
    Bytes expected(c.message.begin(), c.message.begin() + static_cast<long>(c.wireBytes));
    if (c.endedWithF7)
        expected.push_back(0xF7);
    EXPECT_EQ(port.wire, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawMidiOutputWriterTest,
    testing::Values(
        WriteCase{"RoomForAll", {0x90, 60, 100}, 0, 3, kNever, kNever, kNever, Result::kSent, 3, false},
        // Waits for room and only then writes all of it.
        WriteCase{"WaitsForRoom", {0x90, 60, 100}, 63, 1, kNever, kNever, kNever, Result::kSent, 3, false},
        // No room within the wait time: nothing reaches the wire.
        WriteCase{"NoRoomInTime", {0x90, 60, 100}, 64, 0, 0, kNever, kNever, Result::kDropped, 0, false},
        WriteCase{"SysExNoRoomInTime", SysEx(20), 60, 0, 0, kNever, kNever, Result::kDropped, 0, false},
        // The driver took only a part although it had room: reported cut.
        WriteCase{"ShortWriteThenStall", {0x90, 60, 100}, 0, 3, kNever, kNever, 2, Result::kCut, 2, false},
        // A system exclusive larger than the buffer goes out while it drains.
        WriteCase{"LargeSysExDrains", SysEx(200), 0, 16, kNever, kNever, kNever, Result::kSent, 200, false},
        // Cut midway by a stalled port, it is ended with F7 once the port
        // takes a byte again ...
        WriteCase{"LargeSysExStallsThenResumes", SysEx(200), 0, 16, 3, 14, kNever, Result::kCut, 112, true},
        // ... which a port stalled for good never does.
        WriteCase{"LargeSysExStallsForGood", SysEx(200), 0, 16, 3, kNever, kNever, Result::kCut, 112, false}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(RawMidiOutputWriterTest, DriverTakingAFewBytesAtATimeStillSendsAll)
{
    FakePort port;
    port.used = 60;
    port.drainPerMs = 0;
    port.stallAfterMs = 0;
    port.acceptPerWrite = 2;
    const Bytes message = SysEx(4);
    RawMidiOutputWriter::Outcome outcome = RawMidiOutputWriter::Write(port, message.data(), message.size(), 10);
    // There is room for all four bytes; the driver takes two a call.
    EXPECT_EQ(outcome.result, Result::kSent);
    EXPECT_EQ(port.wire, message);

    // Larger than the buffer, which then stays full: the F7 cannot follow
    // either.
    FakePort stalled;
    stalled.capacity = 6;
    stalled.used = 0;
    stalled.drainPerMs = 0;
    stalled.stallAfterMs = 0;
    const Bytes large = SysEx(10);
    outcome = RawMidiOutputWriter::Write(stalled, large.data(), large.size(), 10);
    EXPECT_EQ(outcome.result, Result::kCut);
    EXPECT_EQ(outcome.droppedBytes, 4u);
    EXPECT_EQ(stalled.wire, Bytes(large.begin(), large.begin() + 6));
}

TEST(RawMidiOutputWriterTest, GonePortIsReported)
{
    FakePort port;
    port.roomError = -ENODEV;
    const Bytes message{0xF8};
    EXPECT_EQ(RawMidiOutputWriter::Write(port, message.data(), message.size(), 10).result, Result::kGone);
    EXPECT_TRUE(port.wire.empty());
    port.roomError = -EINVAL;  // another failure: dropped, not gone
    EXPECT_EQ(RawMidiOutputWriter::Write(port, message.data(), message.size(), 10).result, Result::kDropped);
    EXPECT_TRUE(RawMidiOutputWriter::IsGone(-EIO));
    EXPECT_FALSE(RawMidiOutputWriter::IsGone(-EAGAIN));
}

} // namespace RawMidiOutputWriterTests
} // namespace Quorvane
