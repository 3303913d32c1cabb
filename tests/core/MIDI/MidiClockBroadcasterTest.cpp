/*
 * Checks that MidiClockBroadcaster sends one 0xF8 byte to its output group for each scheduled
 * time, and not before that time. Clocks go into a ring of limited size and are taken out by the
 * broadcaster's thread, so they may be scheduled before Start. The tests wait on the sent count
 * and then look at what a fake device received.
 */
#include "MIDI/MidiClockBroadcaster.h"

#include "MIDI/MidiDeviceGroup.h"
#include "core/MIDI/MidiTestSupport.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using MidiTest::FakeMidiDevice;
using MidiTest::WaitUntil;
using ByteVector = std::vector<std::uint8_t>;

TEST(MidiClockBroadcasterTest, SendsOneTimingClockPerScheduledTime)
{
    MidiDeviceGroup outputs("MIDI Out");
    auto port = std::make_shared<FakeMidiDevice>("out", "Out");
    outputs.AddDevice(port);
    MidiClockBroadcaster broadcaster(outputs);
    ASSERT_TRUE(broadcaster.Start());

    // Due times are absolute nanoseconds on this same monotonic clock, so the test derives them
    // from one reading.
    const std::int64_t now = MidiClockBroadcaster::GetMonotonicNanoseconds();
    EXPECT_TRUE(broadcaster.ScheduleClock(now - 1000000));  // already due
    EXPECT_TRUE(broadcaster.ScheduleClock(now + 2000000));
    EXPECT_TRUE(broadcaster.ScheduleClock(now + 4000000));
    ASSERT_TRUE(WaitUntil([&] { return broadcaster.GetSentCount() == 3; }));
    EXPECT_EQ(port->GetSent(), (std::vector<ByteVector>{{0xF8}, {0xF8}, {0xF8}}));
    // None was sent before its time.
    EXPECT_GE(MidiClockBroadcaster::GetMonotonicNanoseconds(), now + 4000000);

    EXPECT_TRUE(broadcaster.Stop(Thread::kDefaultStopTimeoutMs));
}

TEST(MidiClockBroadcasterTest, RingHoldsALimitedNumberOfClocks)
{
    MidiDeviceGroup outputs("MIDI Out");
    MidiClockBroadcaster broadcaster(outputs);  // not started: nothing is taken
    // 60 seconds ahead, so no clock falls due while the test runs.
    const std::int64_t later = MidiClockBroadcaster::GetMonotonicNanoseconds() + 60000000000;
    std::size_t accepted = 0;
    while (broadcaster.ScheduleClock(later))
        ++accepted;
    // The ring takes one clock fewer than it has slots. The call that ended the loop was refused,
    // and it is the single drop counted below.
    EXPECT_EQ(accepted, MidiClockBroadcaster::kRingSlots - 1);
    EXPECT_EQ(broadcaster.GetDroppedCount(), 1u);

    // Stopping does not wait for clocks due far in the future.
    ASSERT_TRUE(broadcaster.Start());
    EXPECT_TRUE(broadcaster.Stop(Thread::kDefaultStopTimeoutMs));
    EXPECT_EQ(broadcaster.GetSentCount(), 0u);
}

TEST(MidiClockBroadcasterTest, ClocksDueAfterADelayAreSentNoEarlier)
{
    MidiDeviceGroup outputs("MIDI Out");
    auto port = std::make_shared<FakeMidiDevice>("out", "Out");
    outputs.AddDevice(port);
    MidiClockBroadcaster broadcaster(outputs);
    // Read before scheduling, so before + 3000000 cannot be later than the second clock's due time
    // and is a valid lower bound.
    const std::int64_t before = MidiClockBroadcaster::GetMonotonicNanoseconds();
    EXPECT_TRUE(broadcaster.ScheduleClockAfter(-5));  // as 0
    EXPECT_TRUE(broadcaster.ScheduleClockAfter(3000000));
    ASSERT_TRUE(broadcaster.Start());
    ASSERT_TRUE(WaitUntil([&] { return broadcaster.GetSentCount() == 2; }));
    EXPECT_EQ(port->GetSent(), (std::vector<ByteVector>{{0xF8}, {0xF8}}));
    EXPECT_GE(MidiClockBroadcaster::GetMonotonicNanoseconds(), before + 3000000);
    EXPECT_TRUE(broadcaster.Stop(Thread::kDefaultStopTimeoutMs));
}

} // namespace
} // namespace Quorvane
