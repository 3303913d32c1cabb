// A Tempo-mode step sequence against the engine's clock: periods of the
// engine's block schedule run by the unpaced driver, with the MIDI sync
// manager advancing the slot clocks, a sounding-track stand-in whose MIDI
// starts the note, and a step sequencer in the patch's voice modulator list.
// The note belongs to performance slot 1 (slot 0 runs at another tempo).
// Its trigger holds at note-on, so the note starts in the event stage of the
// period that takes its note-on, and that period's pass runs its first
// block.
//
// After every period the test records the note's slot clock as the sync
// manager reports it and the generator's per-voice state. The block of every
// step change is then derived from those positions alone, with the timing
// lane's own arithmetic (step lengths in ticks, crossfades in whole blocks
// and centred on the boundaries), and must match exactly: the clock counts
// in 32.32 fixed point and every length involved is a multiple of 2^-33
// tick, so the ends are compared as integers.
//
// Every step is at 100 % probability, so no random draw is made and the runs
// do not depend on the states' seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/EngineDriver.h"
#include "MIDI/MidiClockFollower.h"
#include "MIDI/MidiMessage.h"
#include "MIDI/MidiSyncManager.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/ModulatorType.h"
#include "SubRate/Components/Modulator/StepSequencer/RegisterSequencerModulators.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "../Modulator/StepSequencer/SequencerModulatorTestSupport.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Modulation/ModulatedSoundingTrack.h"

namespace Quorvane {
namespace TimingLaneClockRunTests {

using Testing::AllocationCounter;
using Testing::ModulatedSoundingTrack;
using Params = RhythmicStepGeneratorSubRateParams;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

constexpr std::int64_t kOneTick = std::int64_t{1} << 32;
// The note's performance slot, and the other slot's tempo (never followed).
constexpr int kSlot = 1;
constexpr double kOtherSlotTempo = 71.0;
constexpr int kNote = 60;

// Ticks (24 to the quarter note) of the "Note Length" entries, in list order.
constexpr std::array<double, 25> kNoteTicks = {0,  2,  2.25, 3,  4,   4.5, 6,   8,   9,   12,  16,  18, 24,
                                               32, 36, 48,   64, 72,  96,  128, 144, 192, 256, 288, 384};

// One step of the test sequence: "Duration Note" and its multiplier,
// "XFade Duration Note" and its multiplier ("Note Length" list indices).
struct StepSetting {
    int note;
    int multiplier;
    int crossfadeNote;
    int crossfadeMultiplier;

    double Ticks() const { return kNoteTicks[static_cast<std::size_t>(note)] * multiplier; }
    double CrossfadeTicks() const { return kNoteTicks[static_cast<std::size_t>(crossfadeNote)] * crossfadeMultiplier; }
};

// Five steps of unlike lengths (12, 13.5, 2, 11.25 and 16 ticks) whose
// crossfades differ, so that half blocks move the boundaries: the 36-tick
// crossfade after step 1 is held to what steps 1 and 2 leave it, the 2-tick
// step 2 cuts the crossfade into itself to twice its length less 12 blocks,
// and step 3 has none to prepare.
const std::vector<StepSetting> kSteps = {
    {9, 1, 6, 1},   // "1/8", crossfade "1/16"
    {5, 3, 14, 1},  // 3 x "1/32 dotted", crossfade "1/4 dotted"
    {1, 1, 6, 1},   // "1/32 triplet", crossfade "1/16"
    {2, 5, 0, 1},   // 5 x "1/64 dotted", crossfade "Off"
    {10, 1, 4, 1},  // "1/4 triplet", crossfade "1/16 triplet"
};

// What one period left: the note's slot clock as the sync manager reports
// it (and the other slot's position and advance), and the note's timing
// (when its state exists and has started).
struct BlockRecord {
    std::int64_t position = 0;
    std::int64_t advance = 0;
    double tempo = 0.0;
    std::int64_t otherPosition = 0;
    std::int64_t otherAdvance = 0;
    bool started = false;
    TimingLaneState timing;
};

// The timing lane's arithmetic on the reported clock. Ends are kept in
// units of 2^-33 tick after the clock position at which the note's time
// began.
class ExpectedTiming {
public:
    explicit ExpectedTiming(const std::vector<StepSetting>& steps) : mSteps(steps) {}

    // The (block, step) of every step change of a note that started in
    // block `start`, up to the last block recorded. The start block's own
    // pass runs the note's first block: its time counts from the clock
    // position before that block's advance.
    std::vector<std::pair<int, int>> Changes(const std::vector<BlockRecord>& blocks, int start)
    {
        std::vector<std::pair<int, int>> changes;
        const BlockRecord& first = blocks[static_cast<std::size_t>(start)];
        const std::int64_t origin = first.position - first.advance;
        mStep = 0;
        mPrepared = 0;
        mEnd = 0;
        Enter(0, first.advance);
        for (std::size_t block = static_cast<std::size_t>(start); block < blocks.size(); ++block) {
            // The step's remaining time has run out when the clock has
            // reached its end: at most one change a block.
            if (2 * (blocks[block].position - origin) >= mEnd) {
                mStep = (mStep + 1) % static_cast<int>(mSteps.size());
                Enter(mStep, blocks[block].advance);
                changes.emplace_back(static_cast<int>(block), mStep);
            }
        }
        return changes;
    }

private:
    // Step `step` becomes current in a block whose clock advances by
    // `advance`: the crossfade prepared at the last change runs (cut to
    // twice the shorter step less 12 blocks), the next one is prepared (cut
    // to what both steps leave), and the step lasts its length plus half the
    // difference of the two (never less than 0), so that each crossfade is
    // centred on its boundary. A stopped clock converts nothing: the
    // prepared crossfade stays and the step lasts its length.
    void Enter(int step, std::int64_t advance)
    {
        const StepSetting& current = mSteps[static_cast<std::size_t>(step)];
        const StepSetting& next = mSteps[static_cast<std::size_t>((step + 1) % static_cast<int>(mSteps.size()))];
        std::int64_t length = std::llround(current.Ticks() * 2.0 * static_cast<double>(kOneTick));
        if (advance > 0) {
            const double ticksPerBlock = static_cast<double>(advance) / static_cast<double>(kOneTick);
            const double blocks = current.Ticks() / ticksPerBlock;
            const double nextBlocks = next.Ticks() / ticksPerBlock;
            const int running = std::min(
                mPrepared, static_cast<int>(std::max(0.0, 2.0 * std::min(blocks, nextBlocks) - 12.0)));
            const double prepared = std::min(current.CrossfadeTicks() / ticksPerBlock,
                                             std::max(0.0, blocks + nextBlocks - running));
            mPrepared = static_cast<int>(std::lround(prepared));
            length += (running - mPrepared) * advance;
        }
        mEnd += std::max<std::int64_t>(0, length);
    }

    const std::vector<StepSetting>& mSteps;
    int mStep = 0;
    int mPrepared = 0;
    std::int64_t mEnd = 0;
};

class PatchObject : public ServerObject {
public:
    explicit PatchObject(ModulationContext* context) : ServerObject("Patch"), mContext(context) {}
    ModulationContext* GetModulationContext() override { return mContext; }

private:
    ModulationContext* mContext;
};

class TimingLaneClockRunTest : public testing::Test {
protected:
    TimingLaneClockRunTest()
    {
        InstallModulationFactory();
        RegisterSequencerModulators();
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 100000);
        patch.AddChildObject(&voiceModulators.GetModulators());
        auto& list = voiceModulators.GetModulators();
        list.CreateChildObject(-1, 1, Object::DIRECT);
        list.GetSlot(0)->GetTypeParameter().SetValue(Int(static_cast<int>(VoiceModulatorType::StepSequencer)),
                                                     Object::DIRECT);
        SetUpSequence(Sequencer());
        // A target the slot modulates: a slot nothing reads does not run.
        AddTarget(ModulationSourceId::kFirstPatchVoiceModulator);
        track.allocator.GetVectorOwner().tempoIndex = kSlot;

        sync.SetSlotTempo(1 - kSlot, kOtherSlotTempo);
        schedule.SetMidiSyncManager(&sync);
        schedule.SetVoicePool(&track.pool);
        schedule.SetStages(EngineStages{&track, nullptr, nullptr, nullptr});
    }

    ~TimingLaneClockRunTest() override
    {
        driver.Stop();
        schedule.SetMidiSyncManager(nullptr);
        sync.SetClockSource(nullptr);
        patch.RemoveChildObjects(0, patch.GetNumChildren(), false);
        RegisterModulatorModel(static_cast<int>(CommonModulatorType::StepSequencer), nullptr);
        RegisterModulatorModel(static_cast<int>(CommonModulatorType::VectorEG), nullptr);
    }

    // Every run ends with no allocation on any audio thread.
    void TearDown() override
    {
        AllocationCounter::SetCountingMarkedThreads(false);
        EXPECT_EQ(AllocationCounter::GetMarkedThreadsCount(), 0u);
    }

    // Control side, before the first period: the engine's threads start.
    void StartEngine()
    {
        AllocationCounter::ResetMarkedThreadsCount();
        AllocationCounter::SetCountingMarkedThreads(true);
        ASSERT_TRUE(driver.Start());
    }

    StepSequencer& Sequencer()
    {
        auto* sequencer = dynamic_cast<StepSequencer*>(voiceModulators.GetModulators().GetSlot(0)->GetObject());
        EXPECT_NE(sequencer, nullptr);
        return *sequencer;
    }
    static void Set(Object& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }

    // Tempo mode with Tempo crossfades over kSteps, looping without end.
    static void SetUpSequence(StepSequencer& sequencer)
    {
        auto& timing = static_cast<TimingLane&>(sequencer.GetTimingLane());
        Set(timing.GetMode(), TimingLane::kTempoMode);
        Set(timing.GetXFadeType(), TimingLane::kXFadeTempo);
        const int count = static_cast<int>(kSteps.size());
        timing.GetStepList()->CreateChildObjectsDirectly(0, count);
        ASSERT_EQ(timing.GetSteps().GetNumChildren(), count);
        for (int i = 0; i < count; ++i) {
            TimingStep& step = *timing.GetSteps().GetStepAt(i);
            const StepSetting& setting = kSteps[static_cast<std::size_t>(i)];
            Set(step.GetDurationNote(), setting.note);
            Set(step.GetDurationNoteMultiplier(), setting.multiplier);
            Set(step.GetCrossfadeNote(), setting.crossfadeNote);
            Set(step.GetCrossfadeNoteMultiplier(), setting.crossfadeMultiplier);
        }
        SequenceControl& control = timing.GetSequenceControl();
        if (SequenceControlStepIndex* end = control.GetEndStepIndex())
            Set(*end, count - 1);
        Set(control.GetLoopEndStepIndex(), count - 1);
        Set(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
    }

    // A Gate lane of one step at `percent`.
    void AddGateLane(int percent)
    {
        ASSERT_NE(Sequencer().AddValueLane(kLaneTypeGate), nullptr);
        auto* gate = dynamic_cast<PulseWidthLane*>(Sequencer().FindLaneOfType(kLaneTypeGate));
        ASSERT_NE(gate, nullptr);
        gate->GetStepList()->CreateChildObjectsDirectly(0, 1);
        Set(gate->GetSteps().GetStepAt(0)->GetStepValue(), percent);
    }

    void AddTarget(int source)
    {
        descriptor = std::make_unique<BasicParameterDescriptor>("Probe", -100, 100, nullptr,
                                                                ParameterDescriptor::NUMERIC_INT, nullptr, true);
        patch.AddParameter(&target, "Probe", descriptor.get(), Int(0));
        target.CreateChildObject(-1, 1, Object::DIRECT);
        auto& modulation = *dynamic_cast<Modulation*>(target.GetChildObject(0));
        modulation.GetSource().SetValue(Int(source), Object::DIRECT);
        modulation.GetIntensity().SetValue(Int(100), Object::DIRECT);
        EXPECT_EQ(modulation.GetSource().GetSourceId(), source);
    }

    void NoteOn()
    {
        ASSERT_TRUE(schedule.GetMidiInput().Push(MidiMessageContext{}, MidiMessage(0x90, kNote, 100)));
    }

    // One period; then its record: the clock of the note's slot as the sync
    // manager reports it (the engine's slot clocks, which the timing lane
    // reads, hold the same) and the note's timing.
    void RunBlock()
    {
        AllocationCounter::MarkCurrentThread(true);
        driver.RunPeriods(1);
        AllocationCounter::MarkCurrentThread(false);
        const MidiSyncManager::SlotClock clock = sync.GetSlotClock(kSlot);
        const SoundingSlotClock engineClock = schedule.GetSlotClocks().Get(kSlot);
        ASSERT_EQ(engineClock.position, clock.position);
        ASSERT_EQ(engineClock.advance, clock.advance);
        BlockRecord record;
        record.position = clock.position;
        record.advance = clock.advance;
        record.tempo = clock.tempo;
        const MidiSyncManager::SlotClock other = sync.GetSlotClock(1 - kSlot);
        record.otherPosition = other.position;
        record.otherAdvance = other.advance;
        if (const Params* state = NoteState()) {
            record.started = state->started != 0 && state->timing.stepCounter > 0;
            record.timing = state->timing;
        }
        blocks.push_back(record);
    }
    void RunBlocks(int count)
    {
        for (int i = 0; i < count; ++i)
            RunBlock();
    }
    int CurrentBlock() const { return static_cast<int>(blocks.size()); }

    const Params* NoteState()
    {
        const VoiceVectorList& vectors = track.patch.GetVoiceList(0);
        for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
             vector = VoiceVectorList::GetNext(vector)) {
            for (int lane = 0; lane < 4; ++lane) {
                if (vector->IsLaneActive(lane) && vector->GetNote(lane) == kNote) {
                    const VoiceModulatorRecord* record = GetVoiceModulatorRecord(*vector, 0);
                    return record != nullptr ? static_cast<const Params*>(record->block) : nullptr;
                }
            }
        }
        return nullptr;
    }

    // The block in which the note's timing started (-1: none).
    int StartBlock() const
    {
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].started)
                return static_cast<int>(i);
        return -1;
    }

    // The (block, step) of every step change of the note that started in
    // block `start`: a block whose step counter moved on from the block
    // before (the start itself counts 1). The counter moves once a change.
    std::vector<std::pair<int, int>> ObservedChanges(int start) const
    {
        std::vector<std::pair<int, int>> changes;
        for (std::size_t i = static_cast<std::size_t>(start); i < blocks.size(); ++i) {
            const int now = blocks[i].timing.stepCounter;
            const int before = i == static_cast<std::size_t>(start) ? 1 : blocks[i - 1].timing.stepCounter;
            EXPECT_TRUE(blocks[i].started) << i;
            EXPECT_LE(now - before, 1) << i;
            if (now != before)
                changes.emplace_back(static_cast<int>(i), blocks[i].timing.soundingStep);
        }
        return changes;
    }

    // The number of changes before block `block`.
    static int ChangesBefore(const std::vector<std::pair<int, int>>& changes, int block)
    {
        return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                              [block](const auto& change) { return change.first < block; }));
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::SequencerLanes mLanes;
    DynamicModulatorOwner<CommonModulatorList> programModulators{
        nullptr, "Modulation Source Program", "Modulation Target Program", ModulationSourceId::kFirstProgramModulator,
        ModulationSourceId::kLastProgramModulator, "Program"};
    VoiceModulators voiceModulators{&programModulators, 0, nullptr};
    PatchObject patch{&voiceModulators};
    std::unique_ptr<BasicParameterDescriptor> descriptor;
    IntParameter target;
    ModulatedSoundingTrack track{mContext.GetSubrateBlockCount(), 16, voiceModulators};
    MidiSyncManager sync;
    EngineBlockSchedule& schedule = mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
    UnpacedEngineDriver driver{schedule};
    std::vector<BlockRecord> blocks;
    // The external clock and the simulated time that stamps its timing
    // clocks (nanoseconds).
    MidiClockFollower follower;
    std::int64_t now = 0;
};

// The slot's own tempo: first 117.1875 BPM, exactly 1/16 tick a block, so
// that steps end exactly on block boundaries (a step whose remaining time
// reaches 0 ends there); then 171.3 BPM, whose advance is rounded to the
// nearest 2^-32 tick. Every change lands where the reported positions put
// it; the other slot's clock would put them elsewhere.
TEST_F(TimingLaneClockRunTest, StepChangesLandOnTheBlocksOfTheSlotTempo)
{
    sync.SetSyncState(MidiSyncManager::kSyncInternal);
    sync.SetSlotTempo(kSlot, 117.1875);
    StartEngine();
    RunBlocks(10);
    NoteOn();
    const int noteOnBlock = CurrentBlock();
    RunBlocks(1600);
    const int tempoChange = CurrentBlock();
    sync.SetSlotTempo(kSlot, 171.3);
    RunBlocks(1200);

    ASSERT_EQ(StartBlock(), noteOnBlock);
    EXPECT_EQ(blocks[static_cast<std::size_t>(noteOnBlock)].timing.soundingStep, 0);
    const std::vector<std::pair<int, int>> observed = ObservedChanges(noteOnBlock);
    ExpectedTiming expected(kSteps);
    EXPECT_EQ(observed, expected.Changes(blocks, noteOnBlock));
    EXPECT_GE(ChangesBefore(observed, tempoChange), 9);
    EXPECT_GE(static_cast<int>(observed.size()) - ChangesBefore(observed, tempoChange), 10);
    EXPECT_EQ(blocks[static_cast<std::size_t>(tempoChange - 1)].advance, kOneTick / 16);
    EXPECT_EQ(blocks.back().advance, MidiSyncManager::TempoToAdvance(171.3));

    // Slot 0's clock, at another tempo, gives other blocks.
    std::vector<BlockRecord> other = blocks;
    for (BlockRecord& record : other) {
        record.position = record.otherPosition;
        record.advance = record.otherAdvance;
    }
    EXPECT_EQ(other.back().advance, MidiSyncManager::TempoToAdvance(kOtherSlotTempo));
    EXPECT_NE(observed, expected.Changes(other, noteOnBlock));
}

// An external MIDI clock: a clock follower, fed 24-ppqn timing clocks
// stamped by a test time source at the simulated period times, sets the
// tempo (120 BPM, then 90 BPM from block 1400 on). The measured tempo
// moves from block to block; every change still lands where the reported
// positions put it.
TEST_F(TimingLaneClockRunTest, StepChangesFollowAnExternalMidiClockThroughATempoChange)
{
    follower.SetTimeSource([this] { return now; });
    sync.SetSyncState(MidiSyncManager::kSyncExternal);
    sync.SetClockSource(&follower);
    sync.SetSlotTempo(kSlot, 60.0);  // the slot's own tempo is not followed
    StartEngine();

    constexpr int kTempoChange = 1400;
    constexpr int kBlocks = 3000;
    std::int64_t nextClock = 0;
    const auto runTo = [&](int block) {
        while (CurrentBlock() < block) {
            now = static_cast<std::int64_t>(CurrentBlock()) * MidiSyncManager::kBlockNanoseconds;
            while (nextClock <= now) {
                follower.HandleMidiMessage(MidiMessageContext{}, MidiMessage(MidiMessage::kTimingClock));
                const bool before = nextClock < kTempoChange * MidiSyncManager::kBlockNanoseconds;
                const double beatsPerMinute = before ? 120.0 : 90.0;
                nextClock += std::llround(60.0e9 / (beatsPerMinute * MidiClockFollower::kClocksPerQuarterNote));
            }
            RunBlock();
        }
    };
    runTo(40);
    NoteOn();
    const int noteOnBlock = CurrentBlock();
    runTo(kBlocks);

    ASSERT_EQ(StartBlock(), noteOnBlock);
    const std::vector<std::pair<int, int>> observed = ObservedChanges(noteOnBlock);
    ExpectedTiming expected(kSteps);
    EXPECT_EQ(observed, expected.Changes(blocks, noteOnBlock));
    // The tempo followed the clock, and changes came on both sides of its
    // change.
    EXPECT_NEAR(blocks[static_cast<std::size_t>(kTempoChange - 1)].tempo, 120.0, 1.0);
    EXPECT_NEAR(blocks.back().tempo, 90.0, 1.0);
    EXPECT_TRUE(follower.HasMeasuredTempo());
    EXPECT_GE(ChangesBefore(observed, kTempoChange), 9);
    EXPECT_GE(static_cast<int>(observed.size()) - ChangesBefore(observed, kTempoChange), 9);
    // While the follower's window of 24 intervals takes in the new tempo,
    // the advance moves with every clock.
    int advanceChanges = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i)
        advanceChanges += blocks[i].advance != blocks[i - 1].advance ? 1 : 0;
    EXPECT_GE(advanceChanges, 20);
}

// A clock that stops (the slot's tempo 0: no ticks a block): the step, its
// lengths and the gate progress hold, nothing becomes NaN or infinite, and
// when the clock runs again the steps go on where the positions put them.
// Two stops: one in the middle of a step's gate (with its crossfade
// running) and one at the note's start.
TEST_F(TimingLaneClockRunTest, AStoppedClockHoldsTheStepAndTheGateUntilItRunsAgain)
{
    constexpr double kTempo = 127.0;
    AddGateLane(60);
    sync.SetSyncState(MidiSyncManager::kSyncInternal);
    sync.SetSlotTempo(kSlot, 0.0);
    StartEngine();
    RunBlocks(5);
    NoteOn();
    const int noteOnBlock = CurrentBlock();
    RunBlocks(120);
    sync.SetSlotTempo(kSlot, kTempo);
    RunBlocks(10);
    // Ten blocks into step 3 its crossfade and its gate are running.
    for (int i = 0; i < 1000 && blocks.back().timing.soundingStep != 3; ++i)
        RunBlock();
    ASSERT_EQ(blocks.back().timing.soundingStep, 3);
    RunBlocks(10);
    const int stopBlock = CurrentBlock();
    sync.SetSlotTempo(kSlot, 0.0);
    RunBlocks(300);
    const int resumeBlock = CurrentBlock();
    sync.SetSlotTempo(kSlot, kTempo);
    RunBlocks(1500);

    ASSERT_EQ(StartBlock(), noteOnBlock);
    const auto holds = [this](int from, int to) {
        const TimingLaneState& first = blocks[static_cast<std::size_t>(from)].timing;
        for (int i = from + 1; i < to; ++i) {
            SCOPED_TRACE(i);
            const BlockRecord& record = blocks[static_cast<std::size_t>(i)];
            const TimingLaneState& timing = record.timing;
            ASSERT_EQ(record.advance, 0);
            ASSERT_EQ(record.position, blocks[static_cast<std::size_t>(from)].position);
            ASSERT_EQ(timing.stepCounter, first.stepCounter);
            ASSERT_EQ(timing.soundingStep, first.soundingStep);
            ASSERT_EQ(timing.stepRemaining, first.stepRemaining);
            ASSERT_EQ(timing.stepDuration, first.stepDuration);
            ASSERT_EQ(timing.gateLength, first.gateLength);
            ASSERT_EQ(timing.gateRemaining, first.gateRemaining);
            ASSERT_EQ(timing.gateProgress, first.gateProgress);
            ASSERT_EQ(timing.stepProgress, first.stepProgress);
            for (float value : {timing.outgoingLevel, timing.incomingLevel, timing.crossfadeLeft})
                ASSERT_TRUE(std::isfinite(value));
        }
    };

    // Started on a stopped clock: step 0 at its full length in ticks, its
    // gate at 60 % of it, no progress.
    const TimingLaneState& atStart = blocks[static_cast<std::size_t>(noteOnBlock)].timing;
    EXPECT_EQ(atStart.soundingStep, 0);
    EXPECT_EQ(atStart.stepRemaining, kSteps[0].Ticks());
    EXPECT_FLOAT_EQ(atStart.gateLength, static_cast<float>(0.6 * kSteps[0].Ticks()));
    EXPECT_EQ(atStart.gateProgress, 0.0f);
    holds(noteOnBlock, noteOnBlock + 120);

    // Stopped in step 3 with its gate part run and its crossfade active.
    const TimingLaneState& atStop = blocks[static_cast<std::size_t>(stopBlock - 1)].timing;
    ASSERT_EQ(atStop.soundingStep, 3);
    ASSERT_GT(atStop.gateProgress, 0.0f);
    ASSERT_LT(atStop.gateProgress, 1.0f);
    ASSERT_TRUE(atStop.crossfadeActive);
    holds(stopBlock - 1, resumeBlock);
    // Running again, the gate goes on from where it stood.
    const TimingLaneState& resumed = blocks[static_cast<std::size_t>(resumeBlock)].timing;
    EXPECT_EQ(resumed.soundingStep, 3);
    EXPECT_GT(resumed.gateProgress, atStop.gateProgress);

    const std::vector<std::pair<int, int>> observed = ObservedChanges(noteOnBlock);
    ExpectedTiming expected(kSteps);
    EXPECT_EQ(observed, expected.Changes(blocks, noteOnBlock));
    EXPECT_GE(static_cast<int>(observed.size()) - ChangesBefore(observed, resumeBlock), 8);
}

} // namespace TimingLaneClockRunTests
} // namespace Quorvane
