/*
 * Plays the step generator through its real lanes, one block at a time, and checks what each block
 * leaves in the sub-rate state and in a fake set of note voices. The fixture registers the lane
 * kinds, builds a four-step sequence with hand-picked durations, gates and values, and gives each
 * note its own state. A note begins with StartVoiceLane and moves on by one block with each
 * ProcessSubRate call. Around the playing tests stand checks of how the lanes are created, of the
 * answers the generator gives its timing lane, and of a round trip through the message.
 */
#include "SubRate/Components/RhythmicStepGenerator/RegisterRhythmicStepGeneratorLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "Parameter/Catalogue/RhythmicStepGeneratorDescriptors.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/VolumeLane.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "GeneratorTestSupport.h"
#include "TestSupport/AllocationCounter.h"
#include "ValueLaneTestSupport.h"

namespace Quorvane {
namespace RegisterRhythmicStepGeneratorLanesTests {

using Params = RhythmicStepGeneratorSubRateParams;
using Testing::SetIndex;
using Testing::SetParameter;

// Slot indices in the generator's lane list. Step Seq and Volume use theirs to index the message's
// value lanes too, and kStepSeqSlot also picks that lane's record in the state.
constexpr int kGateSlot = 3;
constexpr int kStepSeqSlot = 4;
constexpr int kVolumeSlot = 5;
constexpr int kSteps = 4;

// Timing: Note 10 blocks, Rest 20, Note 5, Gate 8. Gate lane 50, 100, 40,
// 100 %; Step Seq 20, -40, 60, 80 %; Volume 0, -6, -12, -3 dB.
constexpr std::array<int, kSteps> kDurations = {10, 20, 5, 8};
// The Gate step stands last because it is held for as long as the note is: a step placed after it
// would not be reached in the block-by-block test.
constexpr std::array<int, kSteps> kTypes = {TimingStep::kNote, TimingStep::kRest, TimingStep::kNote,
                                            TimingStep::kGate};
constexpr std::array<int, kSteps> kGatePercents = {50, 100, 40, 100};
constexpr std::array<int, kSteps> kStepValues = {20, -40, 60, 80};
// Tenths of a decibel, so -60 stands for -6 dB.
constexpr std::array<int, kSteps> kVolumeTenthsDb = {0, -60, -120, -30};

// Linear gain expected for a step. Dividing by 200 turns tenths of a decibel into dB / 20, the
// exponent for amplitude: step 1 has -60, so 10^-0.3, about 0.501.
float Gain(int step)
{
    return std::pow(10.0f, static_cast<float>(kVolumeTenthsDb[static_cast<std::size_t>(step)]) / 200.0f);
}

// Both the end step and the loop end are indices, hence count - 1: for four steps they are set to
// 3. Timing and value lanes get the same bounds, so they keep pointing at the same step number.
void PlayForwardWithoutEnd(SequenceControl& control, int count)
{
    SetIndex(control.GetEndStepIndex(), count - 1);
    SetIndex(&control.GetLoopEndStepIndex(), count - 1);
    SetParameter(control.GetLoopRepeatCount(), SequenceControl::kEndlessRepeatCount);
}

// A model that releases its notes, as the wave sequencer's do.
class ReleasingGenerator : public RhythmicStepGenerator {
public:
    using RhythmicStepGenerator::RhythmicStepGenerator;
    // Answers from the flag alone, whatever the state holds, so that a test can switch between a
    // held and a released note without playing one.
    bool IsReleased(const Params&) const override { return released; }
    bool released = false;
};

// Registration changes state shared by the whole process. GoogleTest builds a new fixture for
// every test, so the kinds are registered before each body creates a generator and reset after it.
// A kind that one test replaces therefore doesn't reach the next.
class RegisterRhythmicStepGeneratorLanesTest : public testing::Test {
protected:
    RegisterRhythmicStepGeneratorLanesTest() { RegisterRhythmicStepGeneratorLanes(); }
    ~RegisterRhythmicStepGeneratorLanesTest() override { RhythmicStepGeneratorLaneFactory::ResetKinds(); }

    // A wave sequencer with the timing lane in Time mode and the Gate, Step
    // Seq and Volume slots filled; the other default slots Off.
    std::unique_ptr<RhythmicStepGenerator> MakeSequence()
    {
        // Gate, Step Seq and Volume are not created here. They come from the model's default slot
        // layout, which the first test checks by lane name.
        auto generator = std::make_unique<RhythmicStepGenerator>(GetWaveSequencerModel(), nullptr);
        for (int slot = 0; slot < 3; ++slot)
            generator->GetLaneList().GetSlot(slot)->GetTypeParameter().SetValue(Testing::Int(kLaneTypeOff),
                                                                                 Object::DIRECT);
        TimingLane& timing = Timing(*generator);
        SetParameter(timing.GetMode(), TimingLane::kTimeMode);
        SetParameter(timing.GetXFadeType(), TimingLane::kXFadeOff);
        timing.GetStepList()->CreateChildObjectsDirectly(0, kSteps);
        PlayForwardWithoutEnd(timing.GetSequenceControl(), kSteps);
        auto& gate = LaneOf<PulseWidthLane>(*generator, kGateSlot);
        auto& stepSeq = LaneOf<StepSeqLane>(*generator, kStepSeqSlot);
        auto& volume = LaneOf<VolumeLane>(*generator, kVolumeSlot);
        for (RhythmicStepGeneratorLaneBase* lane :
             {static_cast<RhythmicStepGeneratorLaneBase*>(&gate), static_cast<RhythmicStepGeneratorLaneBase*>(&stepSeq),
              static_cast<RhythmicStepGeneratorLaneBase*>(&volume)}) {
            // The steps have to exist before the loop below, which dereferences GetStepAt for each
            // index up to kSteps.
            lane->GetStepList()->CreateChildObjectsDirectly(0, kSteps);
            PlayForwardWithoutEnd(lane->GetSequenceControl(), kSteps);
        }
        for (int i = 0; i < kSteps; ++i) {
            const auto n = static_cast<std::size_t>(i);
            TimingStep& step = *timing.GetSteps().GetStepAt(i);
            SetParameter(step.GetDurationTime(), kDurations[n]);
            SetParameter(step.GetStepType(), kTypes[n]);
            SetParameter(gate.GetSteps().GetStepAt(i)->GetStepValue(), kGatePercents[n]);
            SetParameter(stepSeq.GetSteps().GetStepAt(i)->GetStepValue(), kStepValues[n]);
            SetParameter(volume.GetSteps().GetStepAt(i)->GetVolume(), kVolumeTenthsDb[n]);
        }
        return generator;
    }
    static TimingLane& Timing(RhythmicStepGenerator& generator)
    {
        return static_cast<TimingLane&>(generator.GetTimingLane());
    }
    template <class Lane>
    static Lane& LaneOf(RhythmicStepGenerator& generator, int slot)
    {
        // The cast is unchecked: the caller must name the lane type that the slot really holds,
        // and the slot must not be empty.
        return static_cast<Lane&>(*generator.GetLaneList().GetSlot(slot)->GetObject());
    }
    // Makes the state of one note. The state keeps a plain pointer to the voices, so these must
    // outlive its use. The fixed seed makes runs repeatable and is the same for every state built
    // here.
    Params& Build(RhythmicStepGenerator& generator, ModulatorParamsStorage& storage, Testing::FakeNoteVoices& voices)
    {
        auto& state = *static_cast<Params*>(generator.CreateSubRateParams(&storage));
        state.RandomSeed() = 99u;
        state.laneValues.noteVoices = &voices;
        return state;
    }

    // What one block left behind.
    struct Block {
        // -1 is no valid step, so an entry that was not filled in fails the comparison with the
        // expected step.
        int sounding = -1;
        int stepSeqRecord = -1;
        float stepSeqOutput = 0.0f;
        float volumeLevel = 0.0f;
        int restStep = 0;
        float incomingLevel = 0.0f;
        float gateLength = 0.0f;
    };
    // Copies the values out, because the next pass changes the state. It is called while
    // allocations are being counted, so it must not allocate; Block holds plain numbers only.
    static Block Observe(const Params& state, const Testing::FakeNoteVoices& voices)
    {
        Block block;
        block.sounding = state.timing.soundingStep;
        block.stepSeqRecord = state.records[kStepSeqSlot].step;
        block.stepSeqOutput = state.outputs[0].value[0];
        block.volumeLevel = voices.currentLevel;
        block.restStep = state.laneValues.restStep;
        block.incomingLevel = state.timing.incomingLevel;
        block.gateLength = state.timing.gateLength;
        return block;
    }

    Context mContext;
    // Declared after mContext, so it is destroyed first and the context is still there when the
    // installation ends.
    Context::ScopedInstall mInstall{&mContext};
    ChannelValues channel;
};

TEST_F(RegisterRhythmicStepGeneratorLanesTest, TheFactoryMakesTheRealLanesAndTheGeneratorHostsItsTimingLane)
{
    auto wave = std::make_unique<RhythmicStepGenerator>(GetWaveSequencerModel(), nullptr);
    auto vector = std::make_unique<RhythmicStepGenerator>(GetClassicVectorEGModel(), nullptr);
    ASSERT_NE(dynamic_cast<TimingLane*>(&wave->GetTimingLane()), nullptr);
    // The cast gives the address of the TimingLaneHost part of the generator, which need not be
    // the address of the generator itself.
    EXPECT_EQ(&Timing(*wave).GetHost(), static_cast<TimingLaneHost*>(wave.get()));
    EXPECT_EQ(&Timing(*wave).GetStepDurationDescriptor(), &GetRhythmicStepGeneratorDescriptors().stepTime);
    EXPECT_EQ(&Timing(*vector).GetStepDurationDescriptor(), &GetModulatorEnvelopeDescriptors().vectorEGStepTime);
    // The new step must take its duration descriptor from the lane, and so from the model, rather
    // than a fixed one.
    Timing(*vector).GetStepList()->CreateChildObjectsDirectly(0, 1);
    EXPECT_EQ(&Timing(*vector).GetSteps().GetStepAt(0)->GetDurationDescriptor(),
              &GetModulatorEnvelopeDescriptors().vectorEGStepTime);

    // Slots 0 .. 5: Sample, Pitch, Shape, Gate, Step Seq, Volume.
    struct Case {
        int slot;
        const char* name;
    } cases[] = {{0, "Sample Lane "}, {1, "Pitch Lane "}, {2, "Shape Lane "}, {3, "Gate Lane "}, {4, "Step Sequence Lane "},
                 {5, "Volume Lane "}};
    for (const Case& c : cases)
        EXPECT_EQ(wave->GetLaneList().GetSlot(c.slot)->GetObject()->GetLaneName(), c.name) << c.slot;

    // The timing lane's "Mode" carries the generator's mode with it.
    RhythmicStepGeneratorMasterControl& master = wave->GetMasterControlObject();
    // A new wave sequencer starts in tempo mode. Setting the lane to Time mode must flip the
    // generator's mode and swap which of the two master durations is enabled.
    EXPECT_TRUE(wave->IsTempoMode());
    EXPECT_FALSE(master.GetDurationTime().IsEnabled());
    SetParameter(Timing(*wave).GetMode(), TimingLane::kTimeMode);
    EXPECT_FALSE(wave->IsTempoMode());
    EXPECT_TRUE(master.GetDurationTime().IsEnabled());
    EXPECT_FALSE(master.GetDurationNote().IsEnabled());
}

TEST_F(RegisterRhythmicStepGeneratorLanesTest, StepsChangeOnTheBlocksTheDurationsGiveAndTheValueLanesFollow)
{
    auto generator = MakeSequence();
    EXPECT_FALSE(generator->IsTempoMode());
    ModulatorParamsStorage storage;
    Testing::FakeNoteVoices voices;
    Params& state = Build(*generator, storage, voices);

    constexpr int kBlocks = 60;
    // One entry more than there are passes: entry 0 is the state right after the start, entry b
    // the state after pass b.
    std::array<Block, kBlocks + 1> seen{};
    {
        // Starting and processing must not touch the heap. The observations are compared after
        // this scope, so that the test's own messages don't count.
        Testing::AllocationCountingScope counting;
        generator->StartVoiceLane(&channel, state, 0);
        seen[0] = Observe(state, voices);
        for (int b = 1; b <= kBlocks; ++b) {
            // The mask names the same lane 0 that was started, and Observe reads that lane's value
            // from the output.
            generator->ProcessSubRate(channel, state, LaneMaskOfLane(0));
            seen[static_cast<std::size_t>(b)] = Observe(state, voices);
        }
        EXPECT_EQ(counting.GetCount(), 0u);
    }

    // Step n starts at block 10, 30 and 35; the Gate step is held for good.
    auto stepAt = [](int b) { return b < 10 ? 0 : b < 30 ? 1 : b < 35 ? 2 : 3; };
    // Gates: 5 of 10 blocks, 100 % of 20, 2 of 5, 100 % of 8.
    auto gateEnded = [](int b) { return (b >= 5 && b < 10) || (b >= 32 && b < 35); };
    // Sixty passes go well beyond block 43, where the 8 blocks of the Gate step started at 35
    // would run out. Step 3 must still sound then, with its level unchanged.
    for (int b = 0; b <= kBlocks; ++b) {
        const Block& block = seen[static_cast<std::size_t>(b)];
        const int step = stepAt(b);
        const auto n = static_cast<std::size_t>(step);
        ASSERT_EQ(block.sounding, step) << "block " << b;
        EXPECT_EQ(block.stepSeqRecord, step) << "block " << b;
        EXPECT_FLOAT_EQ(block.stepSeqOutput, kStepValues[n] * 0.01f) << "block " << b;
        // The Volume lane's level drops to zero once the gate ends, but not for the rest: step 1
        // keeps its gain of about 0.501 here, and its silence shows in restStep and incomingLevel
        // instead.
        EXPECT_NEAR(block.volumeLevel, gateEnded(b) ? 0.0f : Gain(step), 1e-4f) << "block " << b;
        EXPECT_EQ(block.restStep, step == 1 ? 1 : 0) << "block " << b;
        // In blocks, not as a fraction: step 2 gives 40 % of 5, which is 2.
        EXPECT_FLOAT_EQ(block.gateLength, kGatePercents[n] * 0.01f * kDurations[n]) << "block " << b;
    }
    // The rest step is silent from its first pass on; the others sound.
    for (int b = 11; b < 30; ++b)
        EXPECT_EQ(seen[static_cast<std::size_t>(b)].incomingLevel, 0.0f) << "block " << b;
    EXPECT_EQ(seen[4].incomingLevel, 1.0f);
    // The gate of step 2 ends at block 30 + 2 = 32. The incoming level does not jump to zero there
    // but falls over several blocks, to 0.67 and then to 0.67 * 0.33, about 0.22.
    EXPECT_FLOAT_EQ(seen[32].incomingLevel, 0.67f);
    EXPECT_FLOAT_EQ(seen[33].incomingLevel, 0.67f * 0.33f);
    EXPECT_EQ(seen[40].incomingLevel, 1.0f);
    state.ResetSequenceRecords();
}

TEST_F(RegisterRhythmicStepGeneratorLanesTest, ANoteCopiedFromItsMasterGoesOnInStepWithItAndOwnsItsStepMaps)
{
    auto generator = MakeSequence();
    ModulatorParamsStorage masterStorage;
    ModulatorParamsStorage noteStorage;
    Testing::FakeNoteVoices masterVoices;
    Testing::FakeNoteVoices noteVoices;
    Params& master = Build(*generator, masterStorage, masterVoices);
    Params& note = Build(*generator, noteStorage, noteVoices);
    master.noteIdentity = 1;
    note.noteIdentity = 2;
    // Has to be set before the note starts, since StartVoiceLane is where the master's position is
    // taken over. The two identities differ because they stand for two notes.
    note.masterState = &master;
    RhythmicStepGeneratorStepListMapPool& pool = *generator->GetMapPool();
    std::uint32_t seed = 5;
    {
        Testing::AllocationCountingScope counting;
        // After 17 passes the master is 7 blocks into the 20-block rest, so the note joins in the
        // middle of a step and not on a boundary.
        generator->StartVoiceLane(&channel, master, 0);
        for (int b = 0; b < 17; ++b)
            generator->ProcessSubRate(channel, master, LaneMaskOfLane(0));
        // The map is acquired by hand, before the note starts, so that the master has one to be
        // copied.
        master.records[kStepSeqSlot].mapEntry = pool.Acquire(seed, 0, kSteps - 1);
        generator->StartVoiceLane(&channel, note, 0);
        EXPECT_EQ(counting.GetCount(), 0u);
    }
    // The entry is used as an index into the pool below, so a negative one must stop the test
    // here.
    ASSERT_GE(master.records[kStepSeqSlot].mapEntry, 0);
    EXPECT_EQ(note.started, 1);
    EXPECT_EQ(note.timing.soundingStep, 1);
    EXPECT_EQ(note.timing.stepRemaining, master.timing.stepRemaining);
    EXPECT_EQ(note.timing.stepCounter, master.timing.stepCounter);
    EXPECT_EQ(note.records[Params::kTimingRecord].step, master.records[Params::kTimingRecord].step);
    EXPECT_EQ(note.laneValues.restStep, 1);
    // The copy must keep its own voices. With the master's pointer, the note's Volume lane would
    // set the level of the master's voices.
    EXPECT_EQ(note.laneValues.noteVoices, &noteVoices);
    // The copy has a step map of its own with the master's order.
    ASSERT_GE(note.records[kStepSeqSlot].mapEntry, 0);
    EXPECT_NE(note.records[kStepSeqSlot].mapEntry, master.records[kStepSeqSlot].mapEntry);
    EXPECT_EQ(pool.GetEntry(note.records[kStepSeqSlot].mapEntry)->order,
              pool.GetEntry(master.records[kStepSeqSlot].mapEntry)->order);
    // The Volume lane sets the copy's voice to the step it joined.
    EXPECT_NEAR(noteVoices.currentLevel, Gain(1), 1e-4f);

    // Forty more passes take both from block 17 to 57, over the changes at 30 and 35 and into the
    // held Gate step. The floats are compared exactly, because equal states must give equal
    // results.
    for (int b = 0; b < 40; ++b) {
        generator->ProcessSubRate(channel, master, LaneMaskOfLane(0));
        generator->ProcessSubRate(channel, note, LaneMaskOfLane(0));
        ASSERT_EQ(note.timing.soundingStep, master.timing.soundingStep) << "block " << b;
        ASSERT_EQ(note.timing.stepRemaining, master.timing.stepRemaining) << "block " << b;
        ASSERT_EQ(note.outputs[0].value[0], master.outputs[0].value[0]) << "block " << b;
        ASSERT_EQ(noteVoices.currentLevel, masterVoices.currentLevel) << "block " << b;
    }
    // Reset while the generator, whose pool holds the map entries, still exists.
    note.ResetSequenceRecords();
    master.ResetSequenceRecords();
}

TEST_F(RegisterRhythmicStepGeneratorLanesTest, TheHostAnswersTheTimingLanesQuestions)
{
    // A Sample lane that hears of the start delay.
    static double heardDelay;
    static RhythmicStepGeneratorLaneBase* heardBy;
    // The variables are static so that lambdas without captures can reach them. They would keep
    // their values if the test ran again in the same process, hence the assignment here.
    heardDelay = -1.0;
    heardBy = nullptr;
    RhythmicStepGeneratorLaneKind sample;
    sample.create = [](int stateIndex, bool loopOnly) -> RhythmicStepGeneratorLaneBase* {
        return new Testing::TestValueLane(kLaneTypeSample, stateIndex, loopOnly);
    };
    sample.onStartDelay = [](RhythmicStepGeneratorLaneBase& lane, const ModulationSourceData*, int, Params&,
                             double delay) {
        heardBy = &lane;
        heardDelay = delay;
    };
    // Must come before the generator is built, so that its Sample slot is filled through the
    // create function above.
    RhythmicStepGeneratorLaneFactory::SetKind(kLaneTypeSample, sample);
    ReleasingGenerator generator(GetWaveSequencerModel(), nullptr);
    ModulatorParamsStorage storage;
    ModulatorParamsStorage otherStorage;
    auto& state = *static_cast<Params*>(generator.CreateSubRateParams(&storage));
    auto& other = *static_cast<Params*>(generator.CreateSubRateParams(&otherStorage));

    // Gate steps: held while the note plays, after its release only when
    // the next step is the same one.
    struct HoldCase {
        bool released;
        bool nextIsSame;
        bool holds;
    } holds[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
    // Of the four combinations only a released note with a different next step lets go.
    for (const HoldCase& c : holds) {
        generator.released = c.released;
        EXPECT_EQ(generator.HoldsGateStep(&channel, 0, state, c.nextIsSame), c.holds)
            << c.released << c.nextIsSame;
    }

    // The master a start aligns to: another generator's started state of
    // another note.
    const int anotherGenerator = 0;
    struct SyncCase {
        const char* what;
        bool hasMaster;
        // Only the address matters for telling owners apart, so a local int can stand for another
        // generator.
        const void* owner;
        bool started;
        std::uint32_t identity;
        bool syncs;
    } syncs[] = {
        {"no master", false, &anotherGenerator, true, 2, false},
        {"another generator's note", true, &anotherGenerator, true, 2, true},
        {"a master not started", true, &anotherGenerator, false, 2, false},
        {"the same note", true, &anotherGenerator, true, 1, false},
        {"the own generator (a copy instead)", true, &generator, true, 2, false},
    };
    // The state under test is note 1. Each row after the second changes one condition of the row
    // that syncs: not started, identity 1 as well, or owned by this very generator.
    state.noteIdentity = 1;
    for (const SyncCase& c : syncs) {
        state.masterState = c.hasMaster ? &other : nullptr;
        other.owner = c.owner;
        other.started = c.started ? 1 : 0;
        other.noteIdentity = c.identity;
        EXPECT_EQ(generator.GetSyncMasterState(state), c.syncs ? &other : nullptr) << c.what;
    }

    generator.OnStartDelay(&channel, 0, state, 4.0);
    EXPECT_EQ(heardBy, generator.FindLaneOfType(kLaneTypeSample));
    EXPECT_EQ(heardDelay, 4.0);
    // Without a Sample lane nobody hears of it.
    generator.GetLaneList().GetSlot(0)->GetTypeParameter().SetValue(Testing::Int(kLaneTypeOff), Object::DIRECT);
    // Set back to a value that the call would overwrite with 4.0, so an unchanged -1 shows that
    // nobody was told.
    heardDelay = -1.0;
    generator.OnStartDelay(&channel, 0, state, 4.0);
    EXPECT_EQ(heardDelay, -1.0);
}

TEST_F(RegisterRhythmicStepGeneratorLanesTest, TheRealLanesGoThroughTheGeneratorsMessage)
{
    auto generator = MakeSequence();
    RhythmicStepGenerator::Message message;
    generator->WriteToMessage(message);
    EXPECT_EQ(message.timing_lane().steps_size(), kSteps);
    // The three slots that are Off are written too, which keeps an index in the message equal to
    // the slot number.
    ASSERT_EQ(message.value_lanes_size(), 6);
    EXPECT_EQ(message.value_lanes(kGateSlot).lane_case(), ZarnProtocolMessage::RhythmicStepGeneratorLane::kPulseWidth);
    EXPECT_EQ(message.value_lanes(kStepSeqSlot).step_seq().steps_size(), kSteps);
    EXPECT_EQ(message.value_lanes(kVolumeSlot).volume().steps_size(), kSteps);

    auto copy = std::make_unique<RhythmicStepGenerator>(GetWaveSequencerModel(), nullptr);
    copy->ReadFromMessage(message);
    // A new wave sequencer is in tempo mode, so false can only come from the message.
    EXPECT_FALSE(copy->IsTempoMode());
    EXPECT_EQ(Timing(*copy).GetStepCount(), kSteps);
    EXPECT_EQ(Timing(*copy).GetSteps().GetStepAt(1)->GetStepTypeValue(), TimingStep::kRest);
    EXPECT_EQ(Timing(*copy).GetSteps().GetStepAt(2)->GetDurationTime().GetIntValue(), kDurations[2]);
    EXPECT_EQ(LaneOf<PulseWidthLane>(*copy, kGateSlot).GetSteps().GetStepAt(2)->GetStepValue().GetIntValue(),
              kGatePercents[2]);
    // The values read back here and for the Volume lane are negative, -40 and -30, so the sign has
    // to survive the trip as well.
    EXPECT_EQ(LaneOf<StepSeqLane>(*copy, kStepSeqSlot).GetSteps().GetStepAt(1)->GetStepValue().GetIntValue(),
              kStepValues[1]);
    EXPECT_EQ(LaneOf<VolumeLane>(*copy, kVolumeSlot).GetSteps().GetStepAt(3)->GetVolume().GetIntValue(),
              kVolumeTenthsDb[3]);
}

} // namespace RegisterRhythmicStepGeneratorLanesTests
} // namespace Quorvane
