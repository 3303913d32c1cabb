/*
 * Checks the step sequencing that a generator lane gets from its base classes, using a bare step
 * kind and a lane that records the steps it applied. The fixture joins the lane to one parameter
 * state: calls on the lane read the sequence control and step list, and leave their position in
 * the sequence record that the state holds for the lane. Random choices move a seed in that state,
 * so tests set the seed and clear the record before they expect a given step. The remaining tests
 * cover storing and reading steps, and the absence of allocations while a lane runs.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Context/Context.h"
#include "SequenceTestSupport.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneWithStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepBase.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace RhythmicStepGeneratorLaneBaseTests {

using Testing::Int;
using Testing::SetIndex;
using Testing::SetParameter;

// A step kind of the tests: the base alone, stored as a pulse-width step.
class TestStep : public RhythmicStepGeneratorStepBase {
public:
    using RhythmicStepGeneratorStepBase::RhythmicStepGeneratorStepBase;
    // Probability is the one value stored, so a step read back differs from a new one in its
    // probability alone.
    void WriteToMessage(ZarnProtocolMessage::PulseWidthStep& message)
    {
        GetProbability().StoreValue(*message.mutable_probability_unsigned_percent());
    }
    void ReadFromMessage(const ZarnProtocolMessage::PulseWidthStep& message)
    {
        GetProbability().RecallValue(message.probability_unsigned_percent());
    }
};

using TestStepList = SequenceControlledStepListOf<TestStep>;

// A value lane of the tests: remembers every step it applied.
class TestLane : public RhythmicStepGeneratorLaneWithStepList<TestStepList, ZarnProtocolMessage::PulseWidthLane> {
public:
    // The 2 is the state index, which selects records[2] in the parameter state. Every TestLane
    // therefore uses the same record when it is given the same state.
    TestLane() : RhythmicStepGeneratorLaneWithStepList("Object", 2, false) {}

    void ApplyStep(const ModulationSourceData* voices, int lane, RhythmicStepGeneratorSubRateParams& state) override
    {
        // Recording stops at the reserved capacity, so push_back never has to grow the vector.
        // LaneOperationsAllocateNothing runs this method while allocations are counted and would
        // fail on a reallocation.
        if (applied.size() < applied.capacity())
            applied.push_back(GetCurrentStep(voices, lane, state));
    }
    void Store(ZarnProtocolMessage::PulseWidthLane& message) const override
    {
        // Store is const, but the steps are reached here through the non-const GetSteps, hence the
        // cast.
        const_cast<TestLane*>(this)->GetSteps().WriteSteps(*message.mutable_steps());
    }
    void Recall(const ZarnProtocolMessage::PulseWidthLane& message) override { GetSteps().ReadSteps(message.steps()); }

    // The room is reserved in a lambda because a vector has no constructor that sets capacity
    // alone. Returning the local elides or moves it, and both keep the 256 places, whereas a copy
    // need not.
    std::vector<int> applied = [] {
        std::vector<int> room;
        room.reserve(256);
        return room;
    }();
};

// Holds one lane and one state, with shortcuts that pass no voices and lane 0. Members are built
// in the order written and destroyed in reverse, so the context is installed before the lane
// exists and stays so until the lane is gone.
class RhythmicStepGeneratorLaneBaseTest : public testing::Test {
protected:
    // Makes the sequence and its loop both end on the last step. The default repeat of 101 means
    // an endless loop, while 0 gives no repeats.
    void Build(int count, int repeat = 101)
    {
        // Steps come first because the maximum of the end index follows the list: with three steps
        // it is 2.
        lane.GetStepList()->CreateChildObjectsDirectly(0, count);
        SequenceControl& control = lane.GetSequenceControl();
        SetIndex(control.GetEndStepIndex(), count - 1);
        SetIndex(&control.GetLoopEndStepIndex(), count - 1);
        SetParameter(control.GetLoopRepeatCount(), repeat);
    }
    void SetProbability(int step, int value) { SetParameter(lane.GetSteps().GetStepAt(step)->GetProbability(), value); }
    SequenceRecord& Record() { return lane.GetRecord(state); }
    int Start() { return lane.GetSequencedStepList()->StartSequence(nullptr, 0, state, Record()); }
    int Choose() { return lane.GetSequencedStepList()->ChooseNextStep(nullptr, 0, state, Record()); }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    RhythmicStepGeneratorStepListMapPool pool;
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
    TestLane lane;
};

TEST_F(RhythmicStepGeneratorLaneBaseTest, TheFrame)
{
    ASSERT_EQ(lane.GetNumChildren(), 2);
    EXPECT_STREQ(lane.GetChildObject(0)->GetName(), "Sequence Control");
    EXPECT_STREQ(lane.GetChildObject(1)->GetName(), "Step List");
    EXPECT_EQ(lane.GetSequenceControl().GetStepList(), lane.GetStepList());
    EXPECT_EQ(lane.GetStateIndex(), 2);
    // The record is picked by state index, not by the lane number passed to the calls.
    EXPECT_EQ(&lane.GetRecord(state), &state.records[2]);
    EXPECT_TRUE(lane.GetLaneName().empty());
    EXPECT_EQ(lane.GetStepCount(), 0);
    Build(3);
    EXPECT_EQ(lane.GetStepCount(), 3);
    EXPECT_STREQ(lane.GetSteps().GetChildObject(2)->GetName(), "2");
    RhythmicStepGeneratorStepBase* step = lane.GetSteps().GetStepAt(1);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetLane(), &lane);
    EXPECT_STREQ(step->GetChildObject(0)->GetName(), "Probability");
    EXPECT_EQ(step->GetProbability().GetIntValue(), 100);
    EXPECT_EQ(lane.GetSequenceControl().GetEndStepIndex()->GetMaximumInt(), 2);

    SequenceControl master("Sequence Control", 6, true, false);
    // Building the steps has not marked the lane as changed. Checking this first ties the later
    // true to the master calls in between.
    EXPECT_FALSE(lane.IsChanged());
    lane.SetMasterSequenceControl(&master);
    EXPECT_EQ(lane.GetSequencedStepList()->GetMasterSequenceControl(), &master);
    lane.SetFollowMaster(false);
    EXPECT_TRUE(lane.IsChanged());
    EXPECT_FALSE(lane.GetSequencedStepList()->IsFollowingMaster());
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, AListOfSixtyFourStepsRefusesAnother)
{
    Build(64);
    // The return value is the number of steps created, so a full list answers 0 and keeps its 64
    // steps.
    EXPECT_EQ(lane.GetStepList()->CreateChildObject(-1, 1, Object::DIRECT), 0);
    EXPECT_EQ(lane.GetStepCount(), 64);
    EXPECT_FALSE(lane.GetStepList()->CanCreateChildObject());
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, ChoosingTheNextStepDrawsForEachTry)
{
    // A choice makes at most three tries, beginning with the step after the current one. With seed
    // 0 and 50 percent each, the first draw rejects step 1 and the second keeps step 2. A
    // probability of 0 uses no draw, a probability of 100 still uses one, and the third try is
    // played even at 0.
    struct Case {
        const char* name;
        std::uint32_t seed;
        std::vector<int> probabilities;  // steps 1, 2, 3
        int expected;
        int draws;
    };
    const Case cases[] = {
        {"kept on the second try", 0, {50, 50, 50}, 2, 2},
        {"kept on the third try whatever the draw", 1, {50, 50, 50}, 3, 3},
        {"kept on the first try", 7, {5, 5, 5}, 1, 1},
        {"probability 0 is passed over without a draw", 0, {0, 0, 100}, 3, 1},
        {"passed over twice, played the third time", 0, {0, 0, 0}, 3, 0},
        {"certain steps", 5, {100, 100, 100}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLane fresh;
        // Eight steps with both ends at 7 keep steps 1 to 3 clear of the sequence end and the loop
        // end, so probability alone decides.
        fresh.GetStepList()->CreateChildObjectsDirectly(0, 8);
        SetIndex(fresh.GetSequenceControl().GetEndStepIndex(), 7);
        SetIndex(&fresh.GetSequenceControl().GetLoopEndStepIndex(), 7);
        for (int i = 0; i < 3; ++i)
            SetParameter(fresh.GetSteps().GetStepAt(i + 1)->GetProbability(), c.probabilities[static_cast<std::size_t>(i)]);
        SequenceRecord& record = fresh.GetRecord(state);
        // The lanes of all cases share one record in the state, so it is cleared to begin again
        // from step 0.
        record = SequenceRecord();
        // The record is set running by hand, because StartSequence makes its own draw for the
        // initial step and could move the seed beforehand.
        record.running = 1;
        state.RandomSeed() = c.seed;
        EXPECT_EQ(fresh.GetSequencedStepList()->ChooseNextStep(nullptr, 0, state, record), c.expected);
        // Stepping a copy of the seed once per expected draw pins the number of draws as well as
        // the chosen step. An extra or missing draw would shift the later random choices.
        std::uint32_t seed = c.seed;
        for (int i = 0; i < c.draws; ++i)
            seed = ModulatorBaseSubRateParams::NextSeed(seed);
        EXPECT_EQ(state.RandomSeed(), seed);
    }
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, StartingDrawsForTheInitialStep)
{
    // Only step 0 gets a lowered probability; the others keep 100. At 50 percent, seed 0 rejects
    // step 0 and starts on step 1, while seed 7 keeps step 0.
    const struct {
        const char* name;
        std::uint32_t seed;
        int firstProbability;
        int expected;
    } cases[] = {
        {"a first step at 0 starts on a later step", 0, 0, 1},
        {"below the draw", 0, 50, 1},
        {"above the draw", 7, 50, 0},
        {"certain", 0, 100, 0},
    };
    Build(8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetProbability(0, c.firstProbability);
        // Without a cleared record, the second case onwards would find it started and get the
        // previous case's step back.
        Record() = SequenceRecord();
        state.RandomSeed() = c.seed;
        EXPECT_EQ(Start(), c.expected);
        EXPECT_EQ(Record().step, c.expected);
        EXPECT_TRUE(Record().started);
        EXPECT_TRUE(Record().running);
        EXPECT_FALSE(Record().inLoop);
        // A started record keeps its step.
        EXPECT_EQ(Start(), c.expected);
    }
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, ASoloStepPlaysAtEveryStep)
{
    Build(8);
    SetParameter(lane.GetSequenceControl().GetSoloStepIndexParameter(), 3);
    // Randomization is on to show that the solo step overrides the random order too.
    SetParameter(lane.GetSequenceControl().GetRandomization(), 1);
    lane.StartLane(nullptr, 0, state, false, 0);
    for (int i = 0; i < 5; ++i)
        lane.AdvanceStep(nullptr, 0, state);
    // StartLane applies one step and the five advances one each, which makes six entries, all of
    // them step 3.
    EXPECT_EQ(lane.applied, (std::vector<int>(6, 3)));
    // Off again: the sequence goes on from where the record is.
    SetParameter(lane.GetSequenceControl().GetSoloStepIndexParameter(), -1);
    // With random order off the next step is predictable: the record was left on 3, so the advance
    // must give 4.
    SetParameter(lane.GetSequenceControl().GetRandomization(), 0);
    lane.applied.clear();
    lane.AdvanceStep(nullptr, 0, state);
    EXPECT_EQ(lane.applied, (std::vector<int>{4}));
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, DefaultOperations)
{
    Build(6, 0);
    lane.StartLane(nullptr, 0, state, false, 0);
    lane.AdvanceStep(nullptr, 0, state);
    lane.AdvanceStep(nullptr, 0, state);
    // Index 9 lies past the last of six steps and is brought down to 5. With a repeat count of 0
    // the record is no longer running there.
    lane.SetCurrentStep(nullptr, 0, state, 9);
    EXPECT_EQ(Record().step, 5);
    EXPECT_FALSE(Record().running);
    lane.SetCurrentStep(nullptr, 0, state, 2);
    EXPECT_EQ(Record().step, 2);
    SetIndex(lane.GetSequenceControl().GetStartStepIndex(), 1);
    // The count is changed before the restart, which is what loads loopsLeft from it; 101 becomes
    // kEndless.
    SetParameter(lane.GetSequenceControl().GetLoopRepeatCount(), 101);
    lane.RestartAtInitialStep(nullptr, 0, state);
    EXPECT_EQ(Record().step, 1);
    EXPECT_EQ(Record().loopsLeft, SequenceRecord::kEndless);
    // One entry per call: the start, two advances, the capped 9, the 2, and the restart at start
    // step 1.
    EXPECT_EQ(lane.applied, (std::vector<int>{0, 1, 2, 5, 2, 1}));
    // ResetSequence moves the note-on cursor.
    SetParameter(lane.GetSequenceControl().GetNoteOnAdvance(), 1);
    // With note-on advance set, each reset moves the cursor one step, to 1 and then to 2, and
    // leaves no reset pending.
    lane.ResetSequence(nullptr, 0, state);
    EXPECT_FALSE(lane.GetSequenceControl().IsResetPending());
    EXPECT_EQ(lane.GetSequenceControl().GetCursor().step, 1);
    lane.ResetSequence(nullptr, 0, state);
    EXPECT_EQ(lane.GetSequenceControl().GetCursor().step, 2);
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, StepsAreStoredInListOrderAndReadCappedAtSixtyFour)
{
    Build(3);
    SetProbability(1, 40);
    ZarnProtocolMessage::PulseWidthLane message;
    lane.Store(message);
    ASSERT_EQ(message.steps_size(), 3);
    EXPECT_FLOAT_EQ(message.steps(1).probability_unsigned_percent().value(), 40.0f);

    ZarnProtocolMessage::PulseWidthLane many;
    // Each probability equals its position, so a value read back tells which entry it came from.
    // Entries 64 to 69 are dropped, and the last step kept reads 63.
    for (int i = 0; i < 70; ++i)
        many.add_steps()->mutable_probability_unsigned_percent()->set_value(static_cast<float>(i));
    TestLane other;
    other.Recall(many);
    EXPECT_EQ(other.GetStepCount(), 64);
    EXPECT_EQ(other.GetSteps().GetStepAt(63)->GetProbability().GetIntValue(), 63);
    // Reading a shorter message shrinks the list from 64 to 3 and replaces the values: step 0 goes
    // from 0 to the stored 100.
    other.Recall(message);
    EXPECT_EQ(other.GetStepCount(), 3);
    EXPECT_EQ(other.GetSteps().GetStepAt(1)->GetProbability().GetIntValue(), 40);
    EXPECT_EQ(other.GetSteps().GetStepAt(0)->GetProbability().GetIntValue(), 100);
    // An entry without its wrapper reads 0.
    ZarnProtocolMessage::PulseWidthLane bare;
    bare.add_steps();
    other.Recall(bare);
    ASSERT_EQ(other.GetStepCount(), 1);
    // A new step would have 100. The result is 0 because protobuf returns a default message for an
    // absent wrapper, and its value is 0.
    EXPECT_EQ(other.GetSteps().GetStepAt(0)->GetProbability().GetIntValue(), 0);
}

TEST_F(RhythmicStepGeneratorLaneBaseTest, LaneOperationsAllocateNothing)
{
    Build(16);
    SetParameter(lane.GetSequenceControl().GetRandomization(), 1);
    // Steps 0, 3, 6 and so on up to 15 get 30 percent, so the counted run also goes through
    // rejected tries.
    for (int i = 0; i < 16; i += 3)
        SetProbability(i, 30);
    // A first start outside the counting scope keeps any one-time allocation out of the result.
    lane.StartLane(nullptr, 0, state, false, 0);
    std::uint64_t allocations = 0;
    {
        Testing::AllocationCountingScope counting;
        for (int note = 0; note < 20; ++note) {
            // clear keeps the capacity. The start, 40 advances, the jump and the restart apply 43
            // steps per note, well within 256.
            lane.applied.clear();
            lane.ResetSequence(nullptr, 0, state);
            // A started record keeps its step, so the flag is cleared to make StartLane choose an
            // initial step again.
            Record().started = 0;
            lane.StartLane(nullptr, 0, state, false, 0);
            for (int i = 0; i < 40; ++i)
                lane.AdvanceStep(nullptr, 0, state);
            lane.SetCurrentStep(nullptr, 0, state, 4);
            lane.RestartAtInitialStep(nullptr, 0, state);
        }
        // The count is copied out so that the assertion, which may itself allocate, runs after the
        // scope has closed.
        allocations = counting.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace RhythmicStepGeneratorLaneBaseTests
} // namespace Quorvane
