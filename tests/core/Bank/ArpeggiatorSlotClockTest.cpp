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
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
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
// in the first block where that exceeds `time`. A sync correction of c MIDI
// clocks (32.32), taken off the accumulator after the key's block, holds
// back every later event by 20 * c ticks.
std::uint32_t BlocksToReach(std::int64_t time, std::int64_t advance, std::int64_t correction = 0)
{
    if (time == 0)
        return 0;
    const std::int64_t fedPerBlock = advance * Arpeggiator::kTicksPerMidiClock;
    const std::int64_t fraction = fedPerBlock % kClockUnit;
    const std::int64_t owed = time * kClockUnit + Arpeggiator::kTicksPerMidiClock * correction - fraction;
    return owed < 0 ? 1 : static_cast<std::uint32_t>(owed / fedPerBlock + 1);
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

// A wave sequence of the context's per-note pool, playing in Tempo or Time
// mode.
class StandInWaveSequence : public WaveSequencerNoteOwner {
public:
    explicit StandInWaveSequence(bool tempoMode) : mTempoMode(tempoMode) {}

    bool IsSyncAllNotesOn() const override { return false; }
    bool IsNoteTimingInTempoMode() const override { return mTempoMode; }
    void RunNoteBlock(WaveSequencerSubRateParams&) override {}
    void NoteOff(WaveSequencerSubRateParams&) override {}
    int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot*, int, const ModulationSourceData*, int,
                          WaveSequencerSubRateParams&) override
    {
        return 0;
    }

private:
    bool mTempoMode;
};

// The cycle a new phrase aligns to, in MIDI clocks, by resolution index.
constexpr std::int64_t kCycleClocks[8] = {2, 3, 4, 6, 8, 12, 16, 24};

// A phrase from an empty list with "Sync Notes" on: the key's block plays
// the first step at once, and the engine's correction (MIDI clocks to the
// sequence's next cycle boundary, or minus those since the last one when it
// lies less than 0.3 of a cycle back) moves the following steps onto the
// sequence's cycle grid. The sequence began `elapsed` + 0.5 MIDI clocks
// before the slot clock of the key's block. The first key after start
// restarts the phrase without asking, so each case plays one key, lets it
// ring out, and then plays the key under test. Within a block the slot
// handles the MIDI first, then runs ProcessBlock.
TEST_F(ArpeggiatorSlotClockTest, PhraseFromAnEmptyListAlignsToTheSlotsTempoWaveSequence)
{
    enum class Sequence { kNone, kTempo, kTime };
    struct Case {
        const char* name;
        double tempo;
        int resolution;
        bool syncNotes;
        Sequence sequence;
        int sequenceSlot;
        std::int64_t elapsed;  // whole MIDI clocks; the half is added
        double offset;         // the correction the slot must apply, MIDI clocks
    };
    const Case cases[] = {
        {"next boundary", 120.0, 3, true, Sequence::kTempo, 0, 3, 2.5},
        {"last boundary close behind", 120.0, 3, true, Sequence::kTempo, 0, 7, -1.5},
        {"next boundary at 1/4", 150.0, 7, true, Sequence::kTempo, 0, 10, 13.5},
        {"last boundary at 1/32 triplet", 240.0, 0, true, Sequence::kTempo, 0, 4, -0.5},
        {"no sequence", 120.0, 3, true, Sequence::kNone, 0, 3, 0.0},
        {"Time-mode sequence", 120.0, 3, true, Sequence::kTime, 0, 3, 0.0},
        {"sequence of the other slot", 120.0, 3, true, Sequence::kTempo, 1, 3, 0.0},
        {"Sync Notes off", 120.0, 3, false, Sequence::kTempo, 0, 3, 0.0},
    };
    WaveSequencerSubRateParamsPool& wavePool = WaveSequencerSubRateParamsPool::Install(mContext);
    constexpr int kGate = 80;
    constexpr int kSteps = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingArpeggiatorTarget target;
        ArpeggiatorSlot slot(&target, false);
        ArpeggiatorTrackStage caseStage(schedule);
        caseStage.AddTrack(slot, target);
        schedule.SetStages(EngineStages{&caseStage, nullptr, nullptr, nullptr});
        sync.SetSlotTempo(0, c.tempo);
        sync.SetSlotTempo(1, c.tempo);
        slot.GetEnable().SetValue(Int(1), Object::DIRECT);
        slot.GetSyncNotes().SetValue(Int(c.syncNotes ? 1 : 0), Object::DIRECT);
        slot.GetResolution().SetValue(Int(c.resolution), Object::DIRECT);
        slot.GetGate().SetValue(Int(kGate), Object::DIRECT);
        slot.Activate();
        ASSERT_TRUE(driver.Start());
        driver.RunPeriods(3);

        // The first phrase, rung out: the list is empty again.
        const std::int64_t step = kStepTicks[c.resolution];
        const std::int64_t advance = sync.GetSlotClock(0).advance;
        ASSERT_EQ(advance, MidiSyncManager::TempoToAdvance(c.tempo));
        Send(NoteOn(60, 100));
        driver.RunPeriods(10);
        Send(NoteOff(60));
        driver.RunPeriods(BlocksToReach(step, advance) + 10);

        // The sequence, placed against the slot clock of the key's block.
        const std::int64_t keyClock = schedule.GetSlotClocks().Get(0).position + advance;
        const std::int64_t wholeClocks = keyClock >> 32;
        const double keyFraction = static_cast<double>(keyClock & (kClockUnit - 1)) / kClockUnit;
        StandInWaveSequence owner(c.sequence == Sequence::kTempo);
        WaveSequencerSubRateParams* record = nullptr;
        if (c.sequence != Sequence::kNone) {
            record = wavePool.Acquire(c.sequenceSlot, &owner);
            ASSERT_NE(record, nullptr);
            record->entryState = WaveSequencerSubRateParams::EntryState::kActive;
            const bool borrow = keyFraction < 0.5;
            record->timing.clockStartTick = static_cast<std::int32_t>(wholeClocks - c.elapsed - (borrow ? 1 : 0));
            record->timing.clockStartFraction = static_cast<float>(borrow ? keyFraction + 0.5 : keyFraction - 0.5);
        }

        Send(NoteOn(64, 90));
        driver.RunPeriods(1);
        const std::uint32_t keyBlock = schedule.GetCurrentBlock();
        ASSERT_EQ(schedule.GetSlotClocks().Get(0).position, keyClock);
        // Applied in the key's block and cleared.
        EXPECT_EQ(slot.GetPendingSyncCorrection(), 0.0);

        // The correction the slot must have applied, from the sequence's
        // start as the record holds it, in 32.32 MIDI clocks.
        std::int64_t correction = 0;
        if (c.offset != 0.0) {
            const double start = static_cast<double>(record->timing.clockStartTick) +
                                 static_cast<double>(record->timing.clockStartFraction);
            const std::int64_t elapsed =
                std::llround((static_cast<double>(keyClock) / kClockUnit - start) * kClockUnit);
            const std::int64_t cycle = kCycleClocks[c.resolution] * kClockUnit;
            const std::int64_t toNext = cycle - (elapsed % cycle + cycle) % cycle;
            correction = toNext * 10 > cycle * 7 ? toNext - cycle : toNext;
            EXPECT_NEAR(static_cast<double>(correction) / kClockUnit, c.offset, 1e-3);
        }
        const std::uint32_t end = keyBlock + BlocksToReach(kSteps * step, advance, correction) + 1;
        driver.RunPeriods(end - keyBlock);
        driver.Stop();
        schedule.SetStages(EngineStages{&stage, nullptr, nullptr, nullptr});
        if (record != nullptr)
            wavePool.Free(c.sequenceSlot, *record);

        // The first step sounds in the key's block; step k then starts at
        // k × L and ends at k × L + L × gate / 100 of the corrected clock.
        std::vector<RecordedMessage> expected;
        for (int k = 0; k < kSteps; ++k) {
            const std::uint32_t on = keyBlock + BlocksToReach(k * step, advance, correction);
            const std::uint32_t off = keyBlock + BlocksToReach(k * step + step * kGate / 100, advance, correction);
            expected.push_back({on, MidiMessage::kNoteOn, 64, 90, true});
            expected.push_back({off, MidiMessage::kNoteOff, 64, 64, true});
        }
        const std::uint32_t last = expected[2 * (kSteps - 1)].block;
        ASSERT_LT(last, end);
        std::erase_if(expected, [last](const RecordedMessage& message) { return message.block >= last; });
        std::vector<RecordedMessage> generated = target.Generated();
        std::erase_if(generated, [keyBlock, last](const RecordedMessage& message) {
            return message.block < keyBlock || message.block >= last;
        });
        EXPECT_EQ(generated, expected);
    }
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
