#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Bank/ArpeggiatorSlot.h"
#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "MIDI/MidiClockFollower.h"
#include "MIDI/MidiSyncManager.h"
#include "TestSupport/AllocationCounter.h"
#include "core/Bank/ArpeggiatorSlotTestRig.h"

namespace Quorvane {
namespace {

using namespace ArpeggiatorTesting;
using Testing::AllocationCounter;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Step lengths in engine ticks (480 to the quarter note) by resolution index.
constexpr std::int64_t kStepTicks[8] = {40, 60, 80, 120, 160, 240, 320, 480};
constexpr std::int64_t kClockUnit = std::int64_t{1} << 32;

// The arpeggiator against the engine's clock: the unpaced driver runs the
// block schedule with the MIDI sync manager (internal tempo on slot 0) and a
// stage that plays up to four tracks, each with its own slot. Within a block
// the slot first handles the block's MIDI, then runs its ProcessBlock.
class ArpeggiatorSlotClockTest : public testing::Test {
protected:
    ArpeggiatorSlotClockTest()
    {
        sync.SetSyncState(MidiSyncManager::kSyncInternal);
        schedule.SetMidiSyncManager(&sync);
        schedule.SetStages(EngineStages{&stage, nullptr, nullptr, nullptr});
    }
    ~ArpeggiatorSlotClockTest() override
    {
        driver.Stop();
        schedule.SetMidiSyncManager(nullptr);
    }

    void Send(const MidiMessage& message) { ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, message)); }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    MidiSyncManager sync;
    EngineBlockSchedule& schedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    UnpacedEngineDriver driver{schedule};
    ArpeggiatorTrackStage stage{schedule};
};

// Blocks after the key's block until the engine reaches tick `time` of the
// phrase. The slot feeds 20 engine ticks per MIDI clock of the slot clock's
// advance (32.32 MIDI clocks per block) and hands the engine the whole ticks
// once they exceed the ticks to its next event. The key's block plays the
// first step (at least one tick comes in each block) and starts the phrase
// there, keeping only the fraction r of that block's ticks; after m more
// blocks the engine has had m * a + r ticks, and an event at `time` happens
// in the first block where that exceeds `time`.
std::uint32_t BlocksToReach(std::int64_t time, std::int64_t advance)
{
    if (time == 0)
        return 0;
    const std::int64_t fedPerBlock = advance * Arpeggiator::kTicksPerMidiClock;
    const std::int64_t fraction = fedPerBlock % kClockUnit;
    return static_cast<std::uint32_t>((time * kClockUnit - fraction) / fedPerBlock + 1);
}

TEST_F(ArpeggiatorSlotClockTest, NotesComeInTheBlocksTheSlotClockGives)
{
    struct Case {
        double tempo;
        int resolution;
        int gate;
        int soundingSlot;  // the other slot runs at 200 BPM
    };
    const Case cases[] = {
        {120.0, 3, 80, 0}, {300.0, 0, 80, 0}, {100.0, 5, 50, 0}, {240.0, 7, 100, 0},
        {173.0, 1, 0, 0},  {96.0, 2, 25, 0},  {150.0, 4, 80, 1}, {280.0, 6, 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tempo) + " BPM, resolution " + std::to_string(c.resolution) + ", gate " +
                     std::to_string(c.gate) + ", slot " + std::to_string(c.soundingSlot));
        RecordingArpeggiatorTarget target;
        ArpeggiatorSlot slot(&target, false);
        ArpeggiatorTrackStage caseStage(schedule);
        caseStage.AddTrack(slot, target);
        schedule.SetStages(EngineStages{&caseStage, nullptr, nullptr, nullptr});
        sync.SetSlotTempo(c.soundingSlot, c.tempo);
        sync.SetSlotTempo(1 - c.soundingSlot, 200.0);
        slot.SetSoundingSlot(c.soundingSlot);
        slot.GetEnable().SetValue(Int(1), Object::DIRECT);
        slot.GetResolution().SetValue(Int(c.resolution), Object::DIRECT);
        slot.GetGate().SetValue(Int(c.gate), Object::DIRECT);
        slot.Activate();
        ASSERT_TRUE(driver.Start());
        driver.RunPeriods(3);

        Send(NoteOn(60, 100));
        driver.RunPeriods(1);
        const std::uint32_t keyBlock = schedule.GetCurrentBlock();
        const std::int64_t advance = sync.GetSlotClock(c.soundingSlot).advance;
        ASSERT_EQ(advance, MidiSyncManager::TempoToAdvance(c.tempo));
        const std::int64_t step = kStepTicks[c.resolution];
        constexpr int kSteps = 8;
        const std::uint32_t end = keyBlock + BlocksToReach(kSteps * step, advance) + 1;
        driver.RunPeriods(end - keyBlock);
        driver.Stop();
        schedule.SetStages(EngineStages{&stage, nullptr, nullptr, nullptr});

        // Step k starts at k × L and ends at k × L + L × gate / 100; a note
        // that ends with the next step's start goes off in that block, just
        // before the next note.
        std::vector<RecordedMessage> expected;
        for (int k = 0; k < kSteps; ++k) {
            const std::uint32_t on = keyBlock + BlocksToReach(k * step, advance);
            const std::uint32_t off = keyBlock + BlocksToReach(k * step + step * c.gate / 100, advance);
            expected.push_back({on, MidiMessage::kNoteOn, 60, 100, true});
            expected.push_back({off, MidiMessage::kNoteOff, 60, 64, true});
        }
        // Up to the last step's block, which ends the run.
        const std::uint32_t last = expected[2 * (kSteps - 1)].block;
        ASSERT_LT(last, end);
        std::erase_if(expected, [last](const RecordedMessage& message) { return message.block >= last; });
        std::vector<RecordedMessage> generated = target.Generated();
        std::erase_if(generated, [last](const RecordedMessage& message) { return message.block >= last; });
        EXPECT_EQ(generated, expected);
    }
}

// The same arithmetic over a clock whose advance changes from block to
// block: `advances` holds the slot clock's advance of each block from the
// key's block on.
std::uint32_t BlocksToReach(std::int64_t time, const std::vector<std::int64_t>& advances)
{
    if (time == 0)
        return 0;
    std::int64_t fed = advances[0] * Arpeggiator::kTicksPerMidiClock % kClockUnit;
    for (std::size_t m = 1; m < advances.size(); ++m) {
        fed += advances[m] * Arpeggiator::kTicksPerMidiClock;
        if (fed > time * kClockUnit)
            return static_cast<std::uint32_t>(m);
    }
    return static_cast<std::uint32_t>(advances.size());
}

// Sync state External: the slot clock follows timing clocks that a test
// time source stamps (120 BPM, then 90 BPM from block 1500 on) while the
// arpeggio runs; the slot's own tempo is not followed.
TEST_F(ArpeggiatorSlotClockTest, NotesFollowAnExternalMidiClockThroughATempoChange)
{
    std::int64_t now = 0;
    MidiClockFollower follower;
    follower.SetTimeSource([&now] { return now; });
    sync.SetSyncState(MidiSyncManager::kSyncExternal);
    sync.SetClockSource(&follower);
    sync.SetSlotTempo(0, 60.0);

    RecordingArpeggiatorTarget target;
    ArpeggiatorSlot slot(&target, false);
    stage.AddTrack(slot, target);
    slot.GetEnable().SetValue(Int(1), Object::DIRECT);
    slot.GetResolution().SetValue(Int(3), Object::DIRECT);
    slot.Activate();
    ASSERT_TRUE(driver.Start());

    constexpr std::uint32_t kTempoChange = 1500;
    constexpr std::uint32_t kKeyBlock = 600;
    constexpr std::uint32_t kBlocks = 3500;
    std::int64_t nextClock = 0;
    std::vector<std::int64_t> advances;
    for (std::uint32_t block = 0; block < kBlocks; ++block) {
        now = static_cast<std::int64_t>(block) * MidiSyncManager::kBlockNanoseconds;
        while (nextClock <= now) {
            follower.HandleMidiMessage(MidiMessageContext{}, MidiMessage(MidiMessage::kTimingClock));
            const double beatsPerMinute =
                nextClock < kTempoChange * MidiSyncManager::kBlockNanoseconds ? 120.0 : 90.0;
            nextClock += std::llround(60.0e9 / (beatsPerMinute * MidiClockFollower::kClocksPerQuarterNote));
        }
        if (block == kKeyBlock)
            Send(NoteOn(60, 100));
        driver.RunPeriods(1);
        ASSERT_EQ(schedule.GetCurrentBlock(), block);
        if (block >= kKeyBlock)
            advances.push_back(sync.GetSlotClock(0).advance);
    }
    driver.Stop();
    sync.SetClockSource(nullptr);
    // The measured tempo moved with the clock.
    EXPECT_NEAR(sync.GetSlotClock(0).tempo, 90.0, 1.0);

    const std::uint32_t keyBlock = kKeyBlock;
    std::vector<RecordedMessage> expected;
    for (std::int64_t k = 0;; ++k) {
        const std::uint32_t on = BlocksToReach(k * 120, advances);
        const std::uint32_t off = BlocksToReach(k * 120 + 96, advances);
        if (off >= advances.size() - 1)
            break;
        expected.push_back({keyBlock + on, MidiMessage::kNoteOn, 60, 100, true});
        expected.push_back({keyBlock + off, MidiMessage::kNoteOff, 60, 64, true});
    }
    ASSERT_GT(expected.size(), 40u);
    std::vector<RecordedMessage> generated = target.Generated();
    const std::uint32_t last = expected.back().block;
    std::erase_if(generated, [last](const RecordedMessage& message) { return message.block > last; });
    EXPECT_EQ(generated, expected);
}

TEST_F(ArpeggiatorSlotClockTest, FourArpeggiatorsWithThePumpedDamperAllocateNothing)
{
    RecordingArpeggiatorTarget targets[4];
    ArpeggiatorSlot slots[4] = {{&targets[0], false}, {&targets[1], false}, {&targets[2], false}, {&targets[3], false}};
    sync.SetSlotTempo(0, 300.0);
    for (int i = 0; i < 4; ++i) {
        slots[i].GetEnable().SetValue(Int(1), Object::DIRECT);
        slots[i].GetResolution().SetValue(Int(i), Object::DIRECT);
        slots[i].GetMode().SetValue(Int(i), Object::DIRECT);
        slots[i].GetOctave().SetValue(Int(3), Object::DIRECT);
        slots[i].Activate();
        stage.AddTrack(slots[i], targets[i]);
    }
    ASSERT_TRUE(driver.Start());
    driver.RunPeriods(2);
    AllocationCounter::MarkCurrentThread(true);
    AllocationCounter::ResetMarkedThreadsCount();
    AllocationCounter::SetCountingMarkedThreads(true);
    for (int round = 0; round < 40; ++round) {
        for (int channel = 0; channel < 4; ++channel) {
            for (int key = 0; key < 16; ++key)
                Send(NoteOn(36 + (key * 5 + round) % 80, 90, channel));
            Send(Controller(64, round % 2 == 0 ? 127 : 0, channel));
            Send(Controller(66, round % 3 == 0 ? 127 : 0, channel));
        }
        driver.RunPeriods(7);
        for (int channel = 0; channel < 4; ++channel)
            for (int key = 0; key < 16; ++key)
                Send(NoteOff(36 + (key * 5 + round) % 80, 40, channel));
        driver.RunPeriods(7);
    }
    AllocationCounter::SetCountingMarkedThreads(false);
    AllocationCounter::MarkCurrentThread(false);
    EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(targets[i].Generated().empty()) << i;
        EXPECT_LE(slots[i].GetPendingNoteOffCount(), ArpeggiatorSlot::kMaxPendingNoteOffs);
    }
}

} // namespace
} // namespace Quorvane
