/*
 * Exercises the generator that runs a list of value lanes for each voice lane, using test lanes
 * that count their starts, resets and copies. A model decides which lane kinds a generator starts
 * with and admits. CreateSubRateParams builds a state in storage the test supplies, StartVoiceLane
 * starts a voice lane in it, and ProcessSubRate then visits the value lanes in processing order
 * for the voice lanes in its mask. The calls have to come in that sequence, since a voice lane
 * that was not started is passed over. Stored lanes, pauses for edits, copies from a master state,
 * seeds and the master resync are covered as well.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "GeneratorTestSupport.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace RhythmicStepGeneratorTests {

using Testing::Int;
using Testing::TestValueLane;
using Params = RhythmicStepGeneratorSubRateParams;

// A parent that keeps its subtree from being modified directly, as an
// active performance does, so that slot edits pause the generator.
class ActiveRoot : public ServerObject {
public:
    ActiveRoot() : ServerObject("Root") {}
    bool CanModifyDirectly() override { return directly; }
    // Stays true while the generator is attached and its state is built; a test clears it just
    // before the edit that is meant to pause.
    bool directly = true;
};

class RhythmicStepGeneratorTest : public testing::Test {
protected:
    std::unique_ptr<RhythmicStepGenerator> Make(const RhythmicStepGeneratorModel& model)
    {
        return std::make_unique<RhythmicStepGenerator>(model, nullptr);
    }
    static std::vector<int> Order(RhythmicStepGenerator& generator)
    {
        // The order array may be longer than the lane list, so only as many entries as there are
        // slots are taken for the comparison.
        const auto& order = generator.GetLaneList().GetProcessingOrder();
        return std::vector<int>(order.begin(), order.begin() + generator.GetLaneList().GetNumChildren());
    }
    static std::vector<int> Types(RhythmicStepGenerator& generator)
    {
        std::vector<int> types;
        for (int i = 0; i < generator.GetLaneList().GetNumChildren(); ++i)
            types.push_back(generator.GetLaneList().GetSlot(i)->GetType());
        return types;
    }
    static std::vector<std::string> Names(RhythmicStepGenerator& generator)
    {
        std::vector<std::string> names;
        for (int i = 0; i < generator.GetLaneList().GetNumChildren(); ++i)
            names.push_back(generator.GetLaneList().GetSlot(i)->GetNameParameter().GetValue().GetString());
        return names;
    }
    static TestValueLane& LaneOfSlot(RhythmicStepGenerator& generator, int slot)
    {
        // The cast is unchecked: the slot has to hold a lane of the test kinds.
        return static_cast<TestValueLane&>(*generator.GetLaneList().GetSlot(slot)->GetObject());
    }
    Params* Build(RhythmicStepGenerator& generator, ModulatorParamsStorage& storage)
    {
        // The state is built inside the caller's storage, so the pointer is good only as long as
        // that storage, and a second Build into the same storage lands on the same address.
        return static_cast<Params*>(generator.CreateSubRateParams(&storage));
    }

    // Declared ahead of mInstall, which takes its address and therefore has to be destroyed first.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::TestLaneKinds kinds;
    ChannelValues channel;
};

TEST_F(RhythmicStepGeneratorTest, AFreshWaveSequencerAndOneThatReadItsMessageDifferInOrder)
{
    auto generator = Make(GetWaveSequencerModel());
    const char* children[] = {"Trigger", "Use Master", "Master Control", "Timing Lane", "Value Lanes"};
    ASSERT_EQ(generator->GetNumChildren(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(generator->GetChildObject(i)->GetName(), children[i]);

    EXPECT_EQ(Types(*generator), (std::vector<int>{3, 4, 9, 8, 5, 7}));
    const std::vector<std::string> names = {"Sample Lane 1", "Pitch Lane 2", "Shape Lane 3",
                                            "Gate Lane 4",   "Step Sequence Lane 5", "Volume Lane 6"};
    EXPECT_EQ(Names(*generator), names);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(generator->GetLaneList().GetSlot(i)->GetName(), std::to_string(i).c_str());
    // By type this is 7, 3, 4, 5, 8, 9: Volume runs first and the others follow in rising type
    // number.
    EXPECT_EQ(Order(*generator), (std::vector<int>{5, 0, 1, 4, 3, 2}));

    ZarnProtocolMessage::RhythmicStepGenerator message;
    generator->WriteToMessage(message);
    EXPECT_EQ(message.value_lanes_size(), 6);
    EXPECT_FALSE(message.has_trigger());
    auto reader = Make(GetWaveSequencerModel());
    reader->ReadFromMessage(message);
    EXPECT_EQ(Types(*reader), (std::vector<int>{3, 4, 9, 8, 5, 7}));
    EXPECT_EQ(Names(*reader), names);
    // The types are the same as before, but this order is 5, 9, 7, 8, 4, 3 by type, so Volume no
    // longer leads. Code that relies on one order has to know whether the generator was read from
    // a message.
    EXPECT_EQ(Order(*reader), (std::vector<int>{4, 2, 5, 3, 1, 0}));

    // A type change does not sort.
    reader->GetLaneList().GetSlot(4)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    EXPECT_EQ(Order(*reader), (std::vector<int>{4, 2, 5, 3, 1, 0}));
    // The number in a name is the slot plus one, so slot 4 gives 5. An Off slot carries the Volume
    // name here, not the Step Sequence one it had before.
    EXPECT_EQ(reader->GetLaneList().GetSlot(4)->GetNameParameter().GetValue().GetString(),
              std::string("Volume Lane 5"));
}

TEST_F(RhythmicStepGeneratorTest, TheModelsAdmitTheirKindsOnly)
{
    auto wave = Make(GetWaveSequencerModel());
    RhythmicStepGeneratorLaneList& lanes = wave->GetLaneList();
    EXPECT_EQ(wave->AddValueLane(kLaneTypeVolume), nullptr);
    // With slot 0 Off no slot holds the Sample kind any more, so each of the six, slot 0 included,
    // may take it.
    lanes.GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lanes.GetSlot(i)->GetTypeDescriptor().IsTypeAllowed(kLaneTypeSample)) << i;
    // Slot 1 already holds the Pitch lane, so the change is refused and slot 2 stays Shape. The
    // next change is refused too, as this model does not admit the vector envelope kind.
    lanes.GetSlot(2)->GetTypeParameter().SetValue(Int(kLaneTypePitch), Object::DIRECT);
    EXPECT_EQ(lanes.GetSlot(2)->GetType(), kLaneTypeShape);
    lanes.GetSlot(2)->GetTypeParameter().SetValue(Int(kLaneTypeVectorEG), Object::DIRECT);
    EXPECT_EQ(lanes.GetSlot(2)->GetType(), kLaneTypeShape);

    auto steps = Make(GetStepSequencerModel());
    EXPECT_EQ(Types(*steps), (std::vector<int>{kLaneTypeStepSequencer}));
    EXPECT_NE(steps->AddValueLane(kLaneTypeGate), nullptr);
    EXPECT_NE(steps->AddValueLane(kLaneTypeShape), nullptr);
    // One lane from the model and two added ones make three, which is all the step sequencer has
    // room for. From here on AddValueLane answers null and CreateChildObject reports 0 lanes made.
    EXPECT_EQ(steps->GetLaneList().GetNumAddableLanes(1), 0);
    EXPECT_EQ(steps->AddValueLane(kLaneTypeGate), nullptr);
    EXPECT_EQ(steps->GetLaneList().CreateChildObject(-1, 1, Object::DIRECT), 0);
    EXPECT_EQ(steps->GetLaneList().GetNumChildren(), 3);
    for (int type : {0, 1, 2, 12})
        EXPECT_EQ(steps->AddValueLane(type), nullptr) << type;

    auto vector = Make(GetClassicVectorEGModel());
    EXPECT_EQ(Types(*vector), (std::vector<int>{kLaneTypeVectorEG}));
    EXPECT_EQ(vector->GetTypeNumber(), 11);
    EXPECT_EQ(vector->GetGeneratorKind(), 1);
    EXPECT_EQ(wave->GetTypeNumber(), 9);
    EXPECT_EQ(wave->GetFixedCost(), 1000u);
    EXPECT_EQ(steps->GetOutputCount(), 2);
}

TEST_F(RhythmicStepGeneratorTest, StoredSlotsReadWithinTheModelsRoom)
{
    using Lane = ZarnProtocolMessage::RhythmicStepGeneratorLane;
    struct Case {
        const char* what;
        // Field numbers of the lane variants to store, one per stored lane; `types` is what the
        // slots hold after the read.
        std::vector<int> cases;
        std::vector<int> types;
    } cases[] = {
        {"eight stored lanes", {55, 56, 57, 59, 60, 61, 55, 56}, {3, 4, 5, 7, 8, 9}},
        {"a kind the owner does not admit", {63, 55}, {0, 3}},
        {"two sample lanes", {55, 55}, {3, 0}},
        {"an rv3 lane", {50, 56}, {0, 4}},
        {"a case outside the table", {54, 60}, {0, 8}},
        {"no lanes", {}, {}},
    };
    // The read replaces the lanes of a fresh generator, so an empty message leaves none. Of eight
    // stored lanes the first six are kept. A lane that cannot be admitted still takes its slot and
    // reads as type 0: with two Sample lanes the first wins and the result is 3, 0, so the slots
    // after it do not move up.
    for (const Case& c : cases) {
        ZarnProtocolMessage::RhythmicStepGenerator message;
        for (int laneCase : c.cases) {
            Lane& lane = *message.add_value_lanes();
            // Touching a variant with its mutable accessor is enough to select it. A number
            // without a case, such as 54, leaves a lane with no variant set.
            switch (laneCase) {
            case 50: lane.mutable_rv3(); break;
            case 55: lane.mutable_qx5(); break;
            case 56: lane.mutable_pitch(); break;
            case 57: lane.mutable_step_seq(); break;
            case 59: lane.mutable_volume(); break;
            case 60: lane.mutable_pulse_width(); break;
            case 61: lane.mutable_shape(); break;
            case 63: lane.mutable_fixed_mod_step_seq(); break;
            default: break;
            }
        }
        auto generator = Make(GetWaveSequencerModel());
        generator->ReadFromMessage(message);
        EXPECT_EQ(Types(*generator), c.types) << c.what;
    }
}

TEST_F(RhythmicStepGeneratorTest, LanesRunInProcessingOrderWithoutAllocating)
{
    auto generator = Make(GetWaveSequencerModel());
    ModulatorParamsStorage storage;
    Params& state = *Build(*generator, storage);
    EXPECT_EQ(state.owner, generator.get());
    EXPECT_EQ(state.generatorKind, Params::kWaveSequencerKind);
    Testing::ProcessLog().Clear();
    {
        Testing::AllocationCountingScope counting;
        generator->StartVoiceLane(&channel, state, 0);
        for (int block = 0; block < 3; ++block)
            generator->ProcessSubRate(channel, state, LaneMaskOfLane(0));
        // Voice lane 1 was never started, so this pass must add no visits to the log.
        generator->ProcessSubRate(channel, state, LaneMaskOfLane(1));
        EXPECT_EQ(counting.GetCount(), 0u);
    }
    EXPECT_EQ(state.currentState, &state);
    // The running entry of a voice lane is a whole-word mask: all ones once started, zero
    // otherwise.
    EXPECT_EQ(state.running[0], 0xFFFFFFFFu);
    EXPECT_EQ(state.running[1], 0u);
    EXPECT_EQ(state.started, 1);
    EXPECT_EQ(state.records[Params::kMasterRecord].started, 1);
    // Order 5, 0, 1, 4, 3, 2: volume, sample, pitch, step sequencer, gate, shape.
    const std::vector<int> visit = {7, 3, 4, 5, 8, 9};
    // Three blocks of voice lane 0 times six value lanes; the pass for voice lane 1 adds nothing.
    ASSERT_EQ(Testing::ProcessLog().count, 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(Testing::ProcessLog().kinds[static_cast<std::size_t>(i)], visit[static_cast<std::size_t>(i % 6)]);
    // Starting the voice lane resets and starts each value lane once; the blocks after it do
    // neither.
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(LaneOfSlot(*generator, slot).resets, 1);
        EXPECT_EQ(LaneOfSlot(*generator, slot).starts, 1);
    }
    // An Off slot is not visited.
    generator->GetLaneList().GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    Testing::ProcessLog().Clear();
    generator->ProcessSubRate(channel, state, LaneMaskOfLane(0));
    EXPECT_EQ(Testing::ProcessLog().count, 5);
    EXPECT_EQ(generator->FindLaneOfType(kLaneTypeSample), nullptr);
    EXPECT_EQ(generator->FindLaneOfType(kLaneTypeGate), generator->GetLaneList().GetSlot(3)->GetObject());
}

TEST_F(RhythmicStepGeneratorTest, NoLaneRunsWhileASlotIsPausedForAnEdit)
{
    ActiveRoot root;
    auto generator = Make(GetWaveSequencerModel());
    root.AddChildObject(generator.get());
    mContext.GetSubrateTransactionFifo().SetBypassed(true);
    ModulatorParamsStorage storage;
    Params& state = *Build(*generator, storage);
    generator->StartVoiceLane(&channel, state, 0);
    DynamicRhythmicStepGeneratorLane& slot = *generator->GetLaneList().GetSlot(1);

    // Cleared only now, so that building the state and starting the voice lane above were not
    // affected.
    root.directly = false;
    Testing::ProcessLog().Clear();
    int seenWhilePaused = -1;
    bool paused = false;
    TestValueLane& pitch = LaneOfSlot(*generator, 1);
    // The task runs while the slot is paused. Its results are stored in locals and checked
    // afterwards.
    slot.PauseSubrateWhileRunningTask([&] {
        paused = generator->IsAnyLaneSlotPaused();
        generator->ProcessSubRate(channel, state, LaneMaskOfLane(0));
        // A lane started meanwhile waits for the pass after the edit.
        generator->StartVoiceLane(&channel, state, 1);
        // Bits 3 select voice lanes 0 and 1. One paused slot is enough to keep all six value lanes
        // from running.
        generator->ProcessSubRate(channel, state, LaneMaskFromBits(3));
        seenWhilePaused = Testing::ProcessLog().count;
    });
    EXPECT_TRUE(paused);
    EXPECT_EQ(seenWhilePaused, 0);
    EXPECT_EQ(state.running[1], 0u);
    // The single start is that of voice lane 0 from before the pause; the start of voice lane 1 is
    // still waiting.
    EXPECT_EQ(pitch.starts, 1);
    EXPECT_FALSE(generator->IsAnyLaneSlotPaused());
    generator->ProcessSubRate(channel, state, LaneMaskFromBits(3));
    // Lane 0 runs its block, lane 1 starts.
    EXPECT_EQ(Testing::ProcessLog().count, 6);
    EXPECT_EQ(state.running[1], 0xFFFFFFFFu);
    EXPECT_EQ(pitch.starts, 2);
    // Now both voice lanes run a block: the 6 visits of the pass before plus 2 times 6 make 18.
    generator->ProcessSubRate(channel, state, LaneMaskFromBits(3));
    EXPECT_EQ(Testing::ProcessLog().count, 18);

    // A type change makes the new lane inside a pause.
    static DynamicRhythmicStepGeneratorLane* watched;
    static bool pausedWhenMade;
    // The creating lambda captures nothing, so it reaches the slot and reports its result through
    // static variables, which are set again on each run of the test.
    watched = &slot;
    pausedWhenMade = false;
    RhythmicStepGeneratorLaneKind volume;
    volume.create = [](int stateIndex, bool loopOnly) -> RhythmicStepGeneratorLaneBase* {
        pausedWhenMade = watched->IsPausing();
        return new TestValueLane(kLaneTypeVolume, stateIndex, loopOnly);
    };
    RhythmicStepGeneratorLaneFactory::SetKind(kLaneTypeVolume, volume);
    // Switching to Off also makes a lane, and it comes from the Volume kind; that is why the
    // watcher is registered for Volume.
    slot.GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    EXPECT_TRUE(pausedWhenMade);
    EXPECT_EQ(slot.GetPauseCount(), 0);
    EXPECT_EQ(slot.GetType(), kLaneTypeOff);
    root.directly = true;
    // The unique_ptr owns the generator, so the root only lets go of it and must not delete it.
    root.RemoveChildObjects(0, 1, false);
}

TEST_F(RhythmicStepGeneratorTest, AStateCopiesAStartedMasterWithoutSharingItsStepMaps)
{
    auto generator = Make(GetWaveSequencerModel());
    ModulatorParamsStorage masterStorage;
    ModulatorParamsStorage noteStorage;
    Params& master = *Build(*generator, masterStorage);
    Params& note = *Build(*generator, noteStorage);
    RhythmicStepGeneratorStepListMapPool& pool = *generator->GetMapPool();
    master.noteIdentity = 1;
    generator->StartVoiceLane(&channel, master, 0);
    // Marks in the master's state that a plain start would not produce, so each one found in the
    // note must have been copied.
    master.records[2].step = 5;
    master.records[Params::kTimingRecord].step = 3;
    std::uint32_t seed = 7;
    master.records[2].mapEntry = pool.Acquire(seed, 0, 7);
    ASSERT_GE(master.records[2].mapEntry, 0);
    master.timing.stepCounter = 11;
    master.laneValues.shapeFactor = 0.25f;

    struct Case {
        const char* what;
        // The master's own identity is 1, so 2 is another note and 1 the same one.
        std::uint32_t identity;
        bool masterStarted;
        bool copies;
    } cases[] = {
        {"another note of a started master", 2, true, true},
        {"the same note", 1, true, false},
        {"a master not yet started", 2, false, false},
    };
    for (const Case& c : cases) {
        // The note is brought back to an unstarted state in each turn. The reset also gives back
        // the map entry a copy took, which overwriting the record would lose.
        note.ResetSequenceRecords();
        note.timing.Clear();
        note.started = 0;
        note.noteIdentity = c.identity;
        note.masterState = &master;
        master.started = c.masterStarted ? 1 : 0;
        LaneOfSlot(*generator, 2).copies = 0;
        generator->StartVoiceLane(&channel, note, 0);
        EXPECT_EQ(note.started, 1) << c.what;
        // The copy needs both a started master and a different note identity. Otherwise the note
        // starts by itself and none of the marks may appear, though it counts as started either
        // way.
        EXPECT_EQ(note.records[2].step == 5, c.copies) << c.what;
        EXPECT_EQ(note.timing.stepCounter == 11, c.copies) << c.what;
        EXPECT_EQ(LaneOfSlot(*generator, 2).copies, c.copies ? 1 : 0) << c.what;
        if (c.copies) {
            EXPECT_EQ(note.records[Params::kTimingRecord].step, 3);
            EXPECT_FLOAT_EQ(note.laneValues.shapeFactor, 0.25f);
            // The copied record has to name an entry of its own with the same order. If both named
            // one entry, it would be released twice.
            EXPECT_NE(note.records[2].mapEntry, master.records[2].mapEntry);
            ASSERT_NE(pool.GetEntry(note.records[2].mapEntry), nullptr);
            EXPECT_EQ(pool.GetEntry(note.records[2].mapEntry)->order,
                      pool.GetEntry(master.records[2].mapEntry)->order);
        }
    }
    // Both states give their map entries back to the generator's pool before their storage goes
    // away.
    note.ResetSequenceRecords();
    master.ResetSequenceRecords();
}

TEST_F(RhythmicStepGeneratorTest, LaneQueriesAndSteps)
{
    auto wave = Make(GetWaveSequencerModel());
    auto steps = Make(GetStepSequencerModel());
    ModulatorParamsStorage storage;
    Params& state = *Build(*wave, storage);
    EXPECT_EQ(wave->GetGatePercent(&channel, 0, state), 37);
    // This step sequencer still has only its first lane, so there is no Gate lane to ask and the
    // answer is 100 percent.
    EXPECT_EQ(steps->GetGatePercent(&channel, 0, state), 100);

    wave->ResetLaneSteps(&channel, 0, state, 9);
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(LaneOfSlot(*wave, slot).currentStep, 9);
    // The step passed in goes to the value lanes; the timing lane's record is not set to 9.
    EXPECT_EQ(state.records[Params::kTimingRecord].step, 0);

    RhythmicStepGeneratorLaneSnapshot snapshots[8];
    // Of a length of 40, 10 are left, so progress is (40 - 10) / 40 = 0.75.
    state.timing.masterLength = 40.0;
    state.timing.masterCountdown = 10.0;
    // Six value lanes come first, then the master control at 6 and the timing lane at 7, which
    // makes eight. A smaller capacity, such as 3 below, cuts the list short instead of overrunning
    // the array.
    EXPECT_EQ(wave->SnapshotLanes(snapshots, 8, &channel, 0, state), 8);
    EXPECT_FLOAT_EQ(snapshots[6].progress, 0.75f);
    SequenceControl& master = wave->GetMasterControlObject().GetSequenceControl();
    EXPECT_EQ(snapshots[6].endStep, master.GetEndStep(&channel, 0));
    EXPECT_EQ(snapshots[6].loopEnd, master.GetLoopEnd(&channel, 0));
    EXPECT_EQ(snapshots[7].stepCount, wave->GetTimingLane().GetStepCount());
    EXPECT_EQ(wave->SnapshotLanes(snapshots, 3, &channel, 0, state), 3);
    // With a length of 0 there is nothing to divide by, and progress is reported as 0.
    state.timing.masterLength = 0.0;
    EXPECT_EQ(wave->SnapshotLanes(snapshots, 8, &channel, 0, state), 8);
    EXPECT_FLOAT_EQ(snapshots[6].progress, 0.0f);

    // "Use Master" marks every lane changed.
    for (int slot = 0; slot < 6; ++slot)
        LaneOfSlot(*wave, slot).SetChanged(false);
    wave->GetUseMaster().SetValue(Int(1), Object::DIRECT);
    EXPECT_TRUE(wave->UsesMaster());
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE(LaneOfSlot(*wave, slot).IsChanged());
    EXPECT_TRUE(wave->GetTimingLane().IsChanged());

    // False selects the time duration and true the note duration; the fields of the unused mode
    // are disabled.
    wave->SetTimingMode(false);
    EXPECT_TRUE(wave->GetMasterControlObject().GetDurationTime().IsEnabled());
    EXPECT_FALSE(wave->GetMasterControlObject().GetDurationNote().IsEnabled());
    wave->SetTimingMode(true);
    EXPECT_FALSE(wave->GetMasterControlObject().GetDurationTime().IsEnabled());
    EXPECT_TRUE(wave->GetMasterControlObject().GetDurationNoteMultiplier().IsEnabled());

    // Every lane follows the master control's sequence control, also one
    // made by a later type change.
    wave->GetLaneList().GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypeOff), Object::DIRECT);
    wave->GetLaneList().GetSlot(0)->GetTypeParameter().SetValue(Int(kLaneTypeSample), Object::DIRECT);
    EXPECT_EQ(wave->GetLaneList().GetSlot(0)->GetType(), kLaneTypeSample);
}

TEST_F(RhythmicStepGeneratorTest, SeedsComeFromTheCycleCounterSeam)
{
    auto generator = Make(GetStepSequencerModel());
    // The seed mixes the address of the state with a cycle count. A reader that answers 1000 each
    // time leaves the address as the only variable.
    ModulatorBaseSubRateParams::SetCycleCounterReader([]() -> std::uint64_t { return 1000; });
    ModulatorParamsStorage storage;
    Params* first = Build(*generator, storage);
    const std::uint32_t seed = first->RandomSeed();
    const std::uint32_t fifth = first->commonRandom;
    // The state sits in storage it does not own, so it is destroyed by hand before another is
    // built in the same place. The address, and with it the seed, is then the same.
    first->~Params();
    Params* second = Build(*generator, storage);
    EXPECT_EQ(second->RandomSeed(), seed);
    EXPECT_EQ(second->commonRandom, fifth);
    EXPECT_EQ(seed, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&second->seeds[0]) / 16 + 1000));
    // Each seed follows from the one before: for a first seed of 1 the second would be the
    // complement of 5, 4294967290.
    EXPECT_EQ(second->seeds[1], ~(5u * seed));
    // The reader is set for the whole class, so it is taken out again before other tests build
    // states.
    ModulatorBaseSubRateParams::SetCycleCounterReader(nullptr);
    second->~Params();
}

TEST_F(RhythmicStepGeneratorTest, AMasterResyncRestartsEverySequenceOnlyWithUseMaster)
{
    auto generator = Make(GetWaveSequencerModel());
    ModulatorParamsStorage storage;
    Params& state = *Build(*generator, storage);
    generator->StartVoiceLane(&channel, state, 0);
    // A step other than 0 shows whether the resync touched the master record. Without Use Master
    // it must stay 4 and no lane may start again.
    state.records[Params::kMasterRecord].step = 4;
    generator->MasterResync(&channel, 0, state);
    EXPECT_EQ(LaneOfSlot(*generator, 0).starts, 1);
    EXPECT_EQ(state.records[Params::kMasterRecord].step, 4);

    generator->GetUseMaster().SetValue(Int(1), Object::DIRECT);
    state.timing.stepRemaining = 12.0;
    generator->MasterResync(&channel, 0, state);
    // The 12 left of the step are dropped, so the next step is due at once.
    EXPECT_EQ(state.timing.stepRemaining, 0.0);
    for (int slot = 0; slot < 6; ++slot) {
        // One start from StartVoiceLane and one from the resync, the latter flagged as a restart.
        // The voice lane keeps running throughout.
        EXPECT_EQ(LaneOfSlot(*generator, slot).starts, 2);
        EXPECT_TRUE(LaneOfSlot(*generator, slot).lastRestart);
    }
    EXPECT_EQ(state.records[Params::kMasterRecord].step, 0);
    EXPECT_EQ(state.running[0], 0xFFFFFFFFu);
    state.ResetSequenceRecords();
}

} // namespace RhythmicStepGeneratorTests
} // namespace Quorvane
