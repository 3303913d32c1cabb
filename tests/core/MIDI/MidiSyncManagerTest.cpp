/*
 * Checks how the sync manager turns tempos into MIDI clocks. A slot's tempo is kept as clocks per
 * 64-frame block, and each AdvanceBlock call moves the slot's position by that much, so a new
 * tempo or source shows in the clocks only from the next call on. GetTempo chooses between the
 * slot's own tempo and that of an attached source. With sending on, slot 0 hands the whole clocks
 * it passes to an attached output. The follower tests feed in timed clocks and read the tempo
 * measured from them, once through the manager.
 */
#include "MIDI/MidiSyncManager.h"

#include "MIDI/MidiClockFollower.h"
#include "MIDI/MidiClockOutput.h"
#include "MIDI/MidiTempoSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvane {
namespace {

class FixedTempo : public MidiTempoSource {
public:
    explicit FixedTempo(double tempo) : mTempo(tempo) {}
    double GetTempo() const override { return mTempo; }
    double mTempo;
};

TEST(MidiSyncManagerTest, StoredTempoIsClocksPerBlock)
{
    MidiSyncManager sync;
    sync.SetSlotTempo(0, 120.0);
    sync.SetSlotTempo(1, 93.75);
    // 120 BPM = 48 clocks a second = 48 / 750 clocks per 64-frame block.
    EXPECT_DOUBLE_EQ(sync.GetStoredTempo(0), 0.064);
    // 93.75 BPM is 37.5 clocks a second, and 37.5 / 750 = 0.05.
    EXPECT_DOUBLE_EQ(sync.GetStoredTempo(1), 0.05);
    EXPECT_DOUBLE_EQ(sync.GetTempo(0), 120.0);
    EXPECT_DOUBLE_EQ(sync.GetTempo(1), 93.75);
}

// The test body gives slot 0 120 BPM, slot 1 90 BPM and the source 140.5 BPM, so the expected
// number alone tells which of the three was read.
struct TempoCase {
    int syncState;
    bool withSource;
    int index;
    double expected;
};

class MidiSyncManagerTempoTest : public testing::TestWithParam<TempoCase> {};

TEST_P(MidiSyncManagerTempoTest, GetTempo)
{
    const TempoCase& c = GetParam();
    MidiSyncManager sync;
    FixedTempo source(140.5);
    sync.SetSlotTempo(0, 120.0);
    sync.SetSlotTempo(1, 90.0);
    sync.SetSyncState(c.syncState);
    if (c.withSource)
        sync.SetClockSource(&source);
    EXPECT_NEAR(sync.GetTempo(c.index), c.expected, 1e-9);
}

// The source's tempo counts only in the external and auto states and only while a source is
// attached; otherwise the slot's own tempo is the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiSyncManagerTempoTest,
    testing::Values(TempoCase{MidiSyncManager::kSyncOff, true, 0, 120.0},
                    TempoCase{MidiSyncManager::kSyncInternal, true, 1, 90.0},  // state 1: the slot's own
                    TempoCase{MidiSyncManager::kSyncExternal, true, 0, 140.5},
                    TempoCase{MidiSyncManager::kSyncExternal, true, 1, 140.5},
                    TempoCase{MidiSyncManager::kSyncAuto, true, 1, 140.5},
                    TempoCase{MidiSyncManager::kSyncExternal, false, 1, 90.0},  // no clock source
                    // Indexes other than 0 and 1 read as 0.
                    TempoCase{MidiSyncManager::kSyncOff, false, 2, 120.0},
                    TempoCase{MidiSyncManager::kSyncOff, false, -1, 120.0}));

TEST(MidiSyncManagerTest, ClocksAdvanceByTheBlockTempo)
{
    MidiSyncManager sync;
    sync.SetSlotTempo(0, 120.0);
    sync.SetSlotTempo(1, -5.0);  // negative reads as 0
    sync.SetSlotTempo(7, 300.0); // no such slot: ignored
    for (int block = 0; block < 750; ++block)  // one second
        sync.AdvanceBlock();
    const auto clock = sync.GetSlotClock(0);
    EXPECT_EQ(clock.advance, MidiSyncManager::TempoToAdvance(120.0));
    // Positions carry 32 fractional bits, so dividing by 2^32 gives clocks. The advance is a whole
    // number of such units; an error below one unit per block adds up to less than 750 / 2^32,
    // about 1.7e-7, over the second.
    EXPECT_NEAR(static_cast<double>(clock.position) / 4294967296.0, 48.0, 1e-6);  // 2 beats x 24
    EXPECT_DOUBLE_EQ(clock.tempo, 120.0);
    EXPECT_EQ(sync.GetSlotClock(1).position, 0);
    // A missing slot has no advance at all, unlike GetTempo, which falls back to slot 0.
    EXPECT_EQ(sync.GetBlockTickAdvance(5), 0);

    // Following a clock source changes the advance from the next block on.
    FixedTempo source(60.0);
    sync.SetClockSource(&source);
    sync.SetSyncState(MidiSyncManager::kSyncExternal);
    sync.AdvanceBlock();
    // Slot 1's own tempo is 0, so an advance here can only come from the source.
    EXPECT_EQ(sync.GetBlockTickAdvance(1), MidiSyncManager::TempoToAdvance(60.0));
    sync.ResetSlotClock(0);
    EXPECT_EQ(sync.GetSlotClock(0).position, 0);
    // The source was declared after the manager and is destroyed first, so the manager must let go
    // of it here.
    sync.SetClockSource(nullptr);
}

TEST(MidiClockFollowerTest, MeasuresTheTempoOfIncomingClocks)
{
    MidiClockFollower follower(100.0);
    EXPECT_DOUBLE_EQ(follower.GetTempo(), 100.0);
    EXPECT_FALSE(follower.HasMeasuredTempo());

    // 120 BPM: a clock every 1/48 s.
    const std::int64_t interval = 1000000000 / 48;
    std::int64_t time = 5000000000;
    for (int i = 0; i < 30; ++i, time += interval)
        follower.HandleClock(time);
    EXPECT_TRUE(follower.HasMeasuredTempo());
    EXPECT_NEAR(follower.GetTempo(), 120.0, 0.01);

    // A pause of more than a second starts afresh; the tempo stays meanwhile.
    time += 2000000000;
    follower.HandleClock(time);
    EXPECT_NEAR(follower.GetTempo(), 120.0, 0.01);
    for (int i = 0; i < 30; ++i) {
        time += interval * 2;  // 60 BPM
        follower.HandleClock(time);
    }
    EXPECT_NEAR(follower.GetTempo(), 60.0, 0.01);

    MidiSyncManager sync;
    sync.SetSyncState(MidiSyncManager::kSyncExternal);
    sync.SetClockSource(&follower);
    EXPECT_NEAR(sync.GetTempo(0), 60.0, 0.01);
}

class RecordingClockOutput : public MidiClockOutput {
public:
    bool ScheduleClockAfter(std::int64_t delayNanoseconds) override
    {
        delays.push_back(delayNanoseconds);
        return true;
    }
    std::vector<std::int64_t> delays;
};

TEST(MidiSyncManagerTest, InternalClockSendsEachWholeClockAtItsPlaceInTheBlock)
{
    constexpr std::int64_t kBlock = MidiSyncManager::kBlockNanoseconds;
    MidiSyncManager sync;
    RecordingClockOutput output;
    // The constant is the tempo that yields exactly one clock per block, so multiples of it give
    // easy positions to trace.
    sync.SetSlotTempo(0, 1.5 * MidiSyncManager::kTempoPerClockPerBlock);  // 1.5 clocks a block
    sync.SetSlotTempo(1, 4.0 * MidiSyncManager::kTempoPerClockPerBlock);  // slot 1 never sends

    sync.AdvanceBlock();  // sending off
    sync.SetClockSending(true);
    sync.AdvanceBlock();  // no output
    EXPECT_TRUE(output.delays.empty());

    // The silent blocks above still moved the clock; starting again from 0 makes the places below
    // predictable.
    sync.ResetSlotClock(0);
    sync.SetClockOutput(&output);
    sync.AdvanceBlock();  // 0 .. 1.5: clock 1 at 2/3 of the block
    sync.AdvanceBlock();  // 1.5 .. 3: clocks 2 (1/3) and 3 (end)
    // Clock 2 lies 0.5 / 1.5 into the second block. Clock 3 falls exactly on its end and belongs
    // to that block, with a full block's delay, rather than to the next one with no delay. The
    // added 1 rounds the thirds to the nearest nanosecond.
    EXPECT_EQ(output.delays, (std::vector<std::int64_t>{(2 * kBlock + 1) / 3, (kBlock + 1) / 3, kBlock}));

    output.delays.clear();
    sync.SetClockSending(false);
    sync.AdvanceBlock();
    sync.SetClockSending(true);
    sync.SetSlotTempo(0, 0.0);
    sync.AdvanceBlock();  // a stopped clock sends nothing
    EXPECT_TRUE(output.delays.empty());
    sync.SetClockOutput(nullptr);
}

TEST(MidiSyncManagerTest, FollowerTellsWhetherAClockArrives)
{
    std::int64_t now = 1000000000;
    MidiClockFollower follower;
    // The follower reads the test's variable as its time, so time passes only where the test adds
    // to it.
    follower.SetTimeSource([&now] { return now; });
    EXPECT_FALSE(follower.IsReceiving());
    const std::uint8_t clockByte = 0xF8;
    for (int i = 0; i < 3; ++i, now += 25000000)
        follower.HandleMidiMessage(MidiMessageContext{}, MidiMessage(&clockByte, 1));
    // 24 clocks of 25 ms make a beat of 0.6 s, which is 100 BPM.
    EXPECT_NEAR(follower.GetTempo(), 100.0, 0.001);  // a clock every 25 ms
    EXPECT_TRUE(follower.IsReceiving());
    // The last clock is already 25 ms old, so this takes its age past the limit.
    now += MidiClockFollower::kMaxIntervalNanoseconds;
    EXPECT_FALSE(follower.IsReceiving());
    EXPECT_NEAR(follower.GetTempo(), 100.0, 0.001);  // kept
}

} // namespace
} // namespace Quorvane
