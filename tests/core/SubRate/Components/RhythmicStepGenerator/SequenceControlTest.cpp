/*
 * Tests the control that decides which step of a sequence comes next. A SequenceRecord holds a
 * position, the loops left and the direction; NextStep moves it, PeekNextStep looks ahead without
 * moving it, and MapStep turns a position into a shuffled step through an entry of the map pool
 * when randomization is on. The control itself keeps a cursor that StepCursor carries from note to
 * note. The later tests cover how the start, end and loop points hold each other in order, how
 * they are stored and read, and that stepping allocates nothing.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Parameter/ParameterModulation.h"
#include "SequenceTestSupport.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

using Testing::Configure;
using Testing::Int;
using Testing::SetIndex;
using Testing::SetParameter;
using Testing::StartRecord;
using Testing::TestStepList;

// A modulation with a fixed contribution per voice lane (in the normalised
// domain of its parameter).
class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(Float4 contribution) : ParameterModulation(""), contribution(contribution) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    // Parameter and voices are ignored, which is what lets Voices() hand out a pointer to
    // something that is no voice vector.
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return contribution; }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }
    int GetSourceSelectorNumber() const override { return -1; }
    int GetIntensityModulationSelectorNumber() const override { return -1; }

    Float4 contribution;
};

// A modulation that adds nothing and counts how often it is read.
class CountingModulation : public FixedModulation {
public:
    CountingModulation() : FixedModulation(Float4(0.0f)) {}
    // Counts the read and then answers zero like its base, so attaching it leaves the setting's
    // value alone.
    Float4 GetModulationValue(ParameterBase& parameter, const ModulationSourceData* voices) override
    {
        ++reads;
        return FixedModulation::GetModulationValue(parameter, voices);
    }

    int reads = 0;
};

// Any non-null vector: the fixed modulations do not look at it.
const ModulationSourceData* Voices()
{
    // Static, so the address outlives the call. The pointer may be passed along but not read
    // through.
    static int dummy;
    return reinterpret_cast<const ModulationSourceData*>(&dummy);
}

class SequenceControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        control.AttachStepList(&steps.list);
        // A fixed seed makes the shuffles repeatable; the order expected for seed 12345 further
        // down depends on it.
        state.RandomSeed() = 12345;
    }

    // The steps NextStep gives from a started record, and whether the
    // record still runs afterwards.
    std::vector<int> Walk(SequenceRecord& record, int count, bool mapped = false)
    {
        // The step the record starts on is not in the list: the first element is already the
        // result of one move. With `mapped` the moves get the record's own map slot and can return
        // shuffled steps; without it they get null and stay unmapped.
        std::vector<int> walked;
        for (int i = 0; i < count; ++i)
            walked.push_back(control.NextStep(nullptr, 0, state, record, mapped ? &record.mapEntry : nullptr));
        return walked;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // The pool and the step list come before the control and the state because those point to
    // them. Members are destroyed in reverse, so neither is left with a dangling pointer.
    RhythmicStepGeneratorStepListMapPool pool;
    TestStepList steps;
    SequenceControl control{"Sequence Control", 0, false, false};
    RhythmicStepGeneratorSubRateParams state{&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind};
};

TEST_F(SequenceControlTest, ChildrenInOrderWithTheirDefaults)
{
    const char* const names[] = {"Start Step",      "End Step",   "Loop Start Step", "Loop End Step",
                                 "Loop Repeat Count", "Loop Type", "Note On Advance", "Randomization",
                                 "Solo Step Index"};
    // The four indexes are -1 because the attached list has no steps yet. A solo index of -1 means
    // that no step is soloed.
    const int values[] = {-1, -1, -1, -1, 0, 0, 0, 0, -1};
    ASSERT_EQ(control.GetNumChildren(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(control.GetChildObject(i)->GetName(), names[i]);
        EXPECT_EQ(control.GetChildObject(i)->GetValue().GetAsInt(), values[i]) << names[i];
    }
    EXPECT_TRUE(control.IsResetPending());
    EXPECT_EQ(control.GetLoopType().GetValueAsText(Int(1)), "Backward/Forward");
    // 101 is the value for endless repeats, which is why it is shown as a word and not as a
    // number.
    EXPECT_EQ(control.GetLoopRepeatCount().GetValueAsText(Int(101)), "Inf");

    SequenceControl loopOnly("Sequence Control", 0, false, true);
    // Without Start Step and End Step nine children become seven. The getter for the start then
    // answers null, so a caller has to be ready for that.
    EXPECT_EQ(loopOnly.GetNumChildren(), 7);
    EXPECT_STREQ(loopOnly.GetChildObject(0)->GetName(), "Loop Start Step");
    EXPECT_EQ(loopOnly.GetStartStepIndex(), nullptr);
}

TEST_F(SequenceControlTest, LaneIndexesFollowTheListAndMasterIndexesAreFixed)
{
    EXPECT_EQ(control.GetEndStepIndex()->GetIntValue(), -1);
    // The first steps lift the index from -1 to 0, not to the last step. A value of 9 is then held
    // to 2, the last of three steps.
    steps.Resize(3);
    EXPECT_EQ(control.GetEndStepIndex()->GetIntValue(), 0);
    SetIndex(control.GetEndStepIndex(), 9);
    EXPECT_EQ(control.GetEndStepIndex()->GetIntValue(), 2);
    steps.Resize(0);
    EXPECT_EQ(control.GetEndStepIndex()->GetIntValue(), -1);

    SequenceControl master("Sequence Control", 6, true, false);
    EXPECT_EQ(master.GetEndStepIndex()->GetIntValue(), 0);
    // A master is bounded by 0 and 63 and not by a list: -1 comes out as 0 and 80 as 63, and
    // neither attaching a list nor resizing it to two steps changes that.
    SetIndex(master.GetEndStepIndex(), -1);
    EXPECT_EQ(master.GetEndStepIndex()->GetIntValue(), 0);
    SetIndex(master.GetEndStepIndex(), 80);
    EXPECT_EQ(master.GetEndStepIndex()->GetIntValue(), 63);
    master.AttachStepList(&steps.list);
    steps.Resize(2);
    EXPECT_EQ(master.GetEndStepIndex()->GetIntValue(), 63);
    EXPECT_EQ(master.GetEndStepIndex()->GetMinimumInt(), 0);
    EXPECT_EQ(master.GetEndStepIndex()->GetMaximumInt(), 63);
}

// ----- Loop walks. -----

struct WalkCase {
    const char* name;
    int count;
    int start;
    int end;
    int loopStart;
    int loopEnd;
    int repeat;
    int loopType;
    int solo;
    // The step the record stands on right after its start; `walk` begins with the move after it.
    int initial;
    std::vector<int> walk;
    bool runningAfter;
};

TEST_F(SequenceControlTest, LoopWalks)
{
    using SC = SequenceControl;
    // A repeat count is the number of extra passes: with loop 2 to 5 and one repeat, 2 3 4 5 is
    // played twice and the walk goes on to 6. Past the end step the moves keep returning 7 and the
    // record stops running. A backward repeat counts down 4 3 2 and then jumps to 6. A start of 6
    // behind a loop of 1 to 3 begins at 3 when there are repeats, and at 6 when there are none.
    const WalkCase cases[] = {
        {"forward, one repeat", 8, 0, 7, 2, 5, 1, SC::kForward, -1, 0,
         {1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7, 7, 7}, false},
        {"forward, no repeat plays straight through", 8, 0, 7, 2, 5, 0, SC::kForward, -1, 0,
         {1, 2, 3, 4, 5, 6, 7, 7}, false},
        {"forward, endless never reaches the end", 8, 0, 7, 2, 4, 101, SC::kForward, -1, 0,
         {1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2}, true},
        {"backward/forward, endless", 8, 0, 7, 2, 5, 101, SC::kBackwardForward, -1, 0,
         {1, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3, 2, 3}, true},
        {"backward, one repeat", 8, 0, 7, 2, 5, 1, SC::kBackward, -1, 0,
         {1, 2, 3, 4, 5, 4, 3, 2, 6, 7, 7}, false},
        {"start beyond the loop end starts at the loop end", 8, 6, 7, 1, 3, 2, SC::kForward, -1, 3,
         {1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 7}, false},
        {"start beyond the loop end without repeats", 8, 6, 7, 1, 3, 0, SC::kForward, -1, 6, {7, 7}, false},
        {"one-step loop repeats in place", 6, 0, 5, 2, 2, 2, SC::kForward, -1, 0,
         {1, 2, 2, 2, 3, 4, 5, 5}, false},
        {"end step before the last step", 8, 0, 4, 1, 2, 0, SC::kForward, -1, 0, {1, 2, 3, 4, 4}, false},
        {"one step counts its loops down", 1, 0, 0, 0, 0, 2, SC::kForward, -1, 0, {0, 0, 0}, false},
        {"one step without repeats", 1, 0, 0, 0, 0, 0, SC::kForward, -1, 0, {0}, false},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The indexes limit each other, so those of the last case could hold back the new ones.
        // Emptying the list first drops them to -1.
        steps.Resize(0);
        Configure(control, steps, c.count, c.start, c.end, c.loopStart, c.loopEnd, c.repeat, c.loopType);
        SetParameter(control.GetSoloStepIndexParameter(), c.solo);
        SequenceRecord record = StartRecord(control, state);
        EXPECT_EQ(record.step, c.initial);
        EXPECT_EQ(Walk(record, static_cast<int>(c.walk.size())), c.walk);
        // Reaching the end clears the flag; in this table only the endless loops are still running
        // after their walk.
        EXPECT_EQ(record.running != 0, c.runningAfter);
    }
}

TEST_F(SequenceControlTest, OneStepRunsUntilItsLoopsAreCounted)
{
    Configure(control, steps, 1, 0, 0, 0, 0, 2, SequenceControl::kForward);
    SequenceRecord record = StartRecord(control, state);
    // Two loops are left at the start. The first move uses one and the record runs on; the second
    // uses the last and stops it. The step is 0 both times, so the flag alone tells the moves
    // apart.
    const bool running[] = {true, false};
    for (bool expected : running) {
        EXPECT_EQ(control.NextStep(nullptr, 0, state, record, nullptr), 0);
        EXPECT_EQ(record.running != 0, expected);
    }
}

TEST_F(SequenceControlTest, EachVoiceLaneWalksItsOwnModulatedLoop)
{
    Configure(control, steps, 8, 0, 7, 2, 7, 101, SequenceControl::kForward);
    // Lane 1's loop end three steps lower, lane 2's one step lower.
    const float step = 1.0f / 7.0f;
    // Contributions are in the normalised domain. The indexes of eight steps span 0 to 7, so one
    // step is 1/7 and lane 1 ends its loop at 7 - 3 = 4.
    FixedModulation modulation(Float4(0.0f, -3.0f * step, -1.0f * step, 0.0f));
    control.GetLoopEndStepIndex().AddChildObject(&modulation);
    EXPECT_EQ(control.GetLoopEnd(Voices(), 0), 7);
    EXPECT_EQ(control.GetLoopEnd(Voices(), 1), 4);
    EXPECT_EQ(control.GetLoopEnd(Voices(), 2), 6);
    // With loop start 2, lane 0 turns after 7, lane 1 after 4 and lane 2 after 6, though all three
    // read the same control.
    const std::vector<int> expected[] = {
        {1, 2, 3, 4, 5, 6, 7, 2, 3},
        {1, 2, 3, 4, 2, 3, 4, 2, 3},
        {1, 2, 3, 4, 5, 6, 2, 3, 4},
    };
    for (int lane = 0; lane < 3; ++lane) {
        // The record is filled by hand so that its loop count is the one of this voice lane. It
        // begins at step 0, which is why each walk starts with 1.
        SequenceRecord record;
        record.loopsLeft = control.GetLoopsLeftAtStart(Voices(), lane);
        record.running = 1;
        std::vector<int> walked;
        for (std::size_t i = 0; i < expected[lane].size(); ++i)
            walked.push_back(control.NextStep(Voices(), lane, state, record, nullptr));
        EXPECT_EQ(walked, expected[lane]) << lane;
    }
    // The modulation lives on the stack, so it is detached before the function ends, and without
    // being deleted.
    control.GetLoopEndStepIndex().RemoveChildObjects(0, 1, false);
}

TEST_F(SequenceControlTest, SoloStepIndexReplacesTheStepCappedToTheList)
{
    Configure(control, steps, 8, 0, 7, 0, 7, 0, SequenceControl::kForward);
    // 64 lies past the list and is capped to its last step, 7. 0 is a real solo step and wins over
    // 5, while -1 lets the given step through.
    const struct {
        int solo;
        int step;
        int expected;
    } cases[] = {{64, 2, 7}, {3, 5, 3}, {0, 5, 0}, {-1, 5, 5}};
    for (const auto& c : cases) {
        SetParameter(control.GetSoloStepIndexParameter(), c.solo);
        EXPECT_EQ(control.ApplySoloStep(c.step), c.expected) << c.solo;
    }
}

TEST_F(SequenceControlTest, VectorEnvelopeHoldsStepThreeWhenNoLoopsAreLeft)
{
    RhythmicStepGeneratorSubRateParams envelope(&pool, RhythmicStepGeneratorSubRateParams::kVectorEnvelopeKind);
    Configure(control, steps, 8, 0, 7, 0, 3, 0, SequenceControl::kForward);
    SequenceRecord record = StartRecord(control, envelope);
    // Step 3 is the loop end and no repeats are configured. An envelope state stays on it move
    // after move, while the same record moved with a wave sequencer state goes on to 4. The kind
    // is read from the state passed in, not from the record.
    record.step = 3;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(control.NextStep(nullptr, 0, envelope, record, nullptr), 3);
    EXPECT_EQ(control.PeekNextStep(3, nullptr, 0, envelope, nullptr, record), 3);
    // The wave sequencer moves on.
    EXPECT_EQ(control.NextStep(nullptr, 0, state, record, nullptr), 4);
}

TEST_F(SequenceControlTest, PeekNextStepAgreesWithNextStepAndChangesNothing)
{
    using SC = SequenceControl;
    const int types[] = {SC::kForward, SC::kBackwardForward, SC::kBackward};
    for (int type : types) {
        for (int repeat : {0, 1, 101}) {
            SCOPED_TRACE(std::to_string(type) + " repeat " + std::to_string(repeat));
            Configure(control, steps, 8, 0, 7, 2, 5, repeat, type);
            SequenceRecord record = StartRecord(control, state);
            // Twenty moves take an endless loop through several turns; a record that reaches its
            // end sooner leaves early.
            for (int i = 0; i < 20 && record.running; ++i) {
                // NextStep changes the step and the loop count, so the values from before the move
                // are kept, both to show that the peek changed nothing and for the condition
                // below.
                const SequenceRecord before = record;
                const int peeked = control.PeekNextStep(record.step, nullptr, 0, state, nullptr, record);
                EXPECT_EQ(record.step, before.step);
                EXPECT_EQ(record.loopsLeft, before.loopsLeft);
                const int next = control.NextStep(nullptr, 0, state, record, nullptr);
                // The look-ahead ignores the loop counting of a record that
                // has just left its loop: compare while the loop is live.
                if (before.loopsLeft != 0 || !before.inLoop) {
                    EXPECT_EQ(peeked, next) << "from " << before.step;
                }
            }
        }
    }
}

TEST_F(SequenceControlTest, PeekStepAfterInitial)
{
    // A start of 4 on the loop end looks ahead to 4 again while a repeat is configured, not to
    // loop start 1; without repeats it goes on to 5. With start and end both on 5 there is no
    // later step, so 5 is returned.
    const struct {
        const char* name;
        int count, start, end, loopStart, loopEnd, repeat;
        int expected;
    } cases[] = {
        {"plain", 8, 2, 7, 0, 7, 0, 3},
        {"start at the loop end with repeats stays", 8, 4, 7, 1, 4, 1, 4},
        {"start at the loop end without repeats", 8, 4, 7, 1, 4, 0, 5},
        {"capped to the end step", 8, 5, 5, 0, 5, 0, 5},
        {"one step", 1, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steps.Resize(0);
        Configure(control, steps, c.count, c.start, c.end, c.loopStart, c.loopEnd, c.repeat, 0);
        EXPECT_EQ(control.PeekStepAfterInitial(nullptr, 0, state, nullptr), c.expected);
    }
}

// A move reads each of the control's modulated settings at most once; an
// unmapped move of a one-step sequence (the master's) reads none of them.
TEST_F(SequenceControlTest, AMoveReadsEachSettingAtMostOnce)
{
    // The master gets no step list and keeps its default indexes, so it is a sequence of one step.
    SequenceControl master{"Master", RhythmicStepGeneratorSubRateParams::kMasterRecord, true, false};
    for (SequenceControl* target : {&control, &master}) {
        const bool oneStep = target == &master;
        SCOPED_TRACE(oneStep ? "one step" : "four steps");
        if (!oneStep)
            Configure(control, steps, 4, 0, 3, 1, 3, 101, SequenceControl::kBackwardForward);
        // With randomization on, a mapped move also needs the range for the shuffle, which is
        // where a second read of the same setting would show.
        SetParameter(target->GetRandomization(), 1);
        ModulatableIntParameterBase* const settings[] = {
            target->GetStartStepIndex(),    target->GetEndStepIndex(),     &target->GetLoopStartStepIndex(),
            &target->GetLoopEndStepIndex(), &target->GetLoopRepeatCount(), &target->GetLoopType(),
            &target->GetNoteOnAdvance(),    &target->GetRandomization()};
        // Counter i belongs to setting i; the two arrays have to keep the same order for the
        // messages to name the right setting.
        CountingModulation counters[std::size(settings)];
        for (std::size_t i = 0; i < std::size(settings); ++i)
            settings[i]->AddChildObject(&counters[i]);
        SequenceRecord record = StartRecord(*target, state, !oneStep);
        // A null slot makes the move unmapped, which is the case in which a one-step sequence has
        // to get by without reading any setting.
        std::int32_t* const slot = oneStep ? nullptr : &record.mapEntry;
        const struct {
            const char* name;
            std::function<void()> move;
        } moves[] = {
            {"NextStep", [&] { target->NextStep(Voices(), 0, state, record, slot); }},
            {"PeekNextStep", [&] { target->PeekNextStep(record.step, Voices(), 0, state, slot, record); }},
            {"GetInitialStep", [&] { target->GetInitialStep(Voices(), 0, state, slot, false); }},
            {"PeekStepAfterInitial", [&] { target->PeekStepAfterInitial(Voices(), 0, state, slot); }},
            {"MapStep", [&] {
                 // MapStep is a mapped lookup, so the bound of no reads for the unmapped one-step
                 // sequence does not apply to it.
                 if (!oneStep)
                     target->MapStep(1, Voices(), 0, state, record.mapEntry);
             }},
        };
        for (const auto& move : moves) {
            // From position 0, six moves in the loop of 1 to 3 go 1 2 3 2 1 2, so NextStep passes
            // both turning points while its reads are counted.
            for (int turn = 0; turn < 6; ++turn) {
                for (CountingModulation& counter : counters)
                    counter.reads = 0;
                move.move();
                for (std::size_t i = 0; i < std::size(settings); ++i) {
                    EXPECT_LE(counters[i].reads, oneStep ? 0 : 1) << move.name << ": " << settings[i]->GetName();
                }
            }
        }
        // The counters are on the stack, so each setting lets go of its counter before the array
        // disappears.
        for (ModulatableIntParameterBase* setting : settings)
            setting->RemoveChildObjects(0, setting->GetNumChildren(), false);
    }
}

TEST_F(SequenceControlTest, IsStepReachedInLoop)
{
    SequenceRecord record;
    record.running = 1;
    record.inLoop = 1;
    record.step = 4;
    // The repeat count passed below is 3 and the record stands on step 4. With 3 loops left the
    // first pass is still going, so step 2 does not count as reached. With 2 left, a forward pass
    // has covered steps up to 4 and not 5, and a backward pass steps from 4 upwards and not 3.
    // With 1 left a whole repeat is done, so even 7 counts.
    const struct {
        int loopsLeft;
        bool backward;
        int step;
        bool expected;
    } cases[] = {
        {3, false, 2, false},  // first pass
        {2, false, 2, true},   {2, false, 4, true}, {2, false, 5, false},
        {2, true, 5, true},    {2, true, 3, false},
        {1, false, 7, true},   // more than one pass
    };
    for (const auto& c : cases) {
        record.loopsLeft = c.loopsLeft;
        record.backward = c.backward ? 1 : 0;
        EXPECT_EQ(SequenceControl::IsStepReachedInLoop(c.step, 3, record), c.expected)
            << c.loopsLeft << " " << c.backward << " " << c.step;
    }
    // Outside the loop, or once the record has stopped, the position no longer limits the answer:
    // step 7 counts as reached.
    record.inLoop = 0;
    EXPECT_TRUE(SequenceControl::IsStepReachedInLoop(7, 3, record));
    record.inLoop = 1;
    record.running = 0;
    EXPECT_TRUE(SequenceControl::IsStepReachedInLoop(7, 3, record));
}

// ----- Randomization. -----

TEST_F(SequenceControlTest, RandomizationVisitsAPermutationAndReshufflesAtEachLoopTurn)
{
    Configure(control, steps, 8, 0, 7, 0, 7, 101, SequenceControl::kForward);
    SetParameter(control.GetRandomization(), 1);
    SequenceRecord record = StartRecord(control, state);
    std::vector<int> rounds[3];
    // The record was started without a map, so this is the call that takes an entry from the pool
    // and shuffles it.
    rounds[0].push_back(control.MapStep(record.step, nullptr, 0, state, record.mapEntry));
    ASSERT_GE(record.mapEntry, 0);
    const int entry = record.mapEntry;
    for (int round = 0; round < 3; ++round) {
        // A round is the eight steps of the loop. Its first step is already in the list, put there
        // by MapStep or by the move that turned the loop.
        while (rounds[round].size() < 8)
            rounds[round].push_back(control.NextStep(nullptr, 0, state, record, &record.mapEntry));
        const std::set<int> visited(rounds[round].begin(), rounds[round].end());
        EXPECT_EQ(visited.size(), 8u) << round;
        EXPECT_EQ(*visited.begin(), 0);
        EXPECT_EQ(*visited.rbegin(), 7);
        // The map in use is the pool entry, refilled in place.
        const auto& order = pool.GetEntry(entry)->order;
        if (round > 0) {
            EXPECT_NE(rounds[round], rounds[round - 1]) << round;
        }
        if (round < 2) {
            // Compared before the next move, because that move turns the loop and refills the same
            // entry. Its result is the first step of the new order and so belongs to the next
            // round.
            EXPECT_EQ(rounds[round], std::vector<int>(order.begin(), order.end()));
            rounds[round + 1].push_back(control.NextStep(nullptr, 0, state, record, &record.mapEntry));
        }
    }
    EXPECT_EQ(record.mapEntry, entry);
    // The first shuffle of seed 12345 over 0 .. 7.
    EXPECT_EQ(rounds[0], (std::vector<int>{0, 6, 7, 3, 4, 2, 1, 5}));
}

TEST_F(SequenceControlTest, MapStepRefillsWhenTheRangeChangesAndLeavesOutsideStepsAlone)
{
    Configure(control, steps, 8, 2, 5, 2, 5, 0, SequenceControl::kForward);
    SetParameter(control.GetRandomization(), 1);
    std::int32_t entry = -1;
    // 7 lies outside the range 2 to 5, so it comes back as it is and no pool entry is taken for
    // it.
    EXPECT_EQ(control.MapStep(7, nullptr, 0, state, entry), 7);
    EXPECT_EQ(entry, -1);
    std::set<int> mapped;
    for (int step = 2; step <= 5; ++step)
        mapped.insert(control.MapStep(step, nullptr, 0, state, entry));
    EXPECT_EQ(mapped, (std::set<int>{2, 3, 4, 5}));
    // The entry still describes 2 to 5. The next MapStep finds that the range differs and shuffles
    // again, so that 6 and 7 are mixed in.
    SetIndex(control.GetEndStepIndex(), 7);
    mapped.clear();
    for (int step = 2; step <= 7; ++step)
        mapped.insert(control.MapStep(step, nullptr, 0, state, entry));
    EXPECT_EQ(mapped, (std::set<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pool.GetEntry(entry)->start, 2);
    EXPECT_EQ(pool.GetEntry(entry)->end, 7);
    // The entry is still held, but with randomization off it is not consulted.
    SetParameter(control.GetRandomization(), 0);
    EXPECT_EQ(control.MapStep(3, nullptr, 0, state, entry), 3);
}

TEST_F(SequenceControlTest, AnExhaustedPoolPlaysTheStepsInOrder)
{
    // Takes every entry, so that the mapped start below finds none. The sequence then plays in
    // order instead of failing, and the map slot stays -1, so there is nothing to give back later.
    std::uint32_t seed = 1;
    for (int i = 0; i < RhythmicStepGeneratorStepListMapPool::kEntryCount; ++i)
        ASSERT_GE(pool.Acquire(seed, 0, 3), 0);
    Configure(control, steps, 8, 0, 7, 0, 7, 0, SequenceControl::kForward);
    SetParameter(control.GetRandomization(), 1);
    SequenceRecord record = StartRecord(control, state, true);
    EXPECT_EQ(record.mapEntry, -1);
    EXPECT_EQ(Walk(record, 7, true), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(record.mapEntry, -1);
}

TEST_F(SequenceControlTest, AStartedSharedMapStateLendsItsEntry)
{
    Configure(control, steps, 8, 0, 7, 0, 7, 0, SequenceControl::kForward);
    SetParameter(control.GetRandomization(), 1);
    RhythmicStepGeneratorSubRateParams master(&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind);
    master.RandomSeed() = 99;
    std::vector<int> masterMap;
    // The first call fills the master's entry from its own seed; the other seven read the order it
    // made.
    for (int step = 0; step < 8; ++step)
        masterMap.push_back(control.MapStep(step, nullptr, 0, master, master.records[0].mapEntry));
    // Taken after the master got its entry, so the count at the end matches only if the state
    // holds none itself.
    const int freeBefore = pool.GetFreeCount();

    state.sharedMapState = &master;
    std::int32_t own = -1;
    std::vector<int> shared;
    for (int step = 0; step < 8; ++step)
        shared.push_back(control.MapStep(step, nullptr, 0, state, own));
    // Not started yet: the state takes a map of its own.
    EXPECT_GE(own, 0);
    // Handed back and cleared so that the second round starts without an entry; otherwise the free
    // count at the end would be one short.
    pool.Release(own);
    own = -1;
    // From here the link takes effect: the lookups go to the master's entry, and the state's own
    // slot stays -1.
    master.started = 1;
    shared.clear();
    for (int step = 0; step < 8; ++step)
        shared.push_back(control.MapStep(step, nullptr, 0, state, own));
    EXPECT_EQ(shared, masterMap);
    EXPECT_EQ(own, -1);
    EXPECT_EQ(pool.GetFreeCount(), freeBefore);
}

TEST_F(SequenceControlTest, ACopiedStateNeverOwnsTheMastersEntry)
{
    Configure(control, steps, 8, 0, 7, 0, 7, 101, SequenceControl::kForward);
    SetParameter(control.GetRandomization(), 1);
    RhythmicStepGeneratorSubRateParams master(&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind);
    master.RandomSeed() = 7;
    master.records[0] = StartRecord(control, master, true);
    control.NextStep(nullptr, 0, master, master.records[0], &master.records[0].mapEntry);
    ASSERT_GE(master.records[0].mapEntry, 0);

    state.CopySequenceRecordsFrom(master);
    const SequenceRecord& copy = state.records[0];
    EXPECT_EQ(copy.step, master.records[0].step);
    EXPECT_EQ(copy.loopsLeft, master.records[0].loopsLeft);
    ASSERT_GE(copy.mapEntry, 0);
    // The order is duplicated, not the index. Were the index copied, a reshuffle by one state
    // would change the steps of the other, and both would release the same entry.
    EXPECT_NE(copy.mapEntry, master.records[0].mapEntry);
    EXPECT_EQ(pool.GetEntry(copy.mapEntry)->order, pool.GetEntry(master.records[0].mapEntry)->order);
    // Both walk the same steps from here, until their own loop turns.
    SequenceRecord a = master.records[0];
    SequenceRecord b = copy;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(control.NextStep(nullptr, 0, master, a, &master.records[0].mapEntry),
                  control.NextStep(nullptr, 0, state, b, &state.records[0].mapEntry));

    // Copying again reuses the copy's own entry.
    const int ownEntry = state.records[0].mapEntry;
    // The target already has an entry, so it is overwritten. Taking another one here would lose
    // the first.
    state.CopySequenceRecordsFrom(master);
    EXPECT_EQ(state.records[0].mapEntry, ownEntry);

    master.ResetSequenceRecords();
    state.ResetSequenceRecords();
    // The second reset finds no entry left and must not release one again. The full count and the
    // two different indexes below would both show a double release.
    state.ResetSequenceRecords();
    EXPECT_EQ(pool.GetFreeCount(), RhythmicStepGeneratorStepListMapPool::kEntryCount);
    std::uint32_t seed = 3;
    const int first = pool.Acquire(seed, 0, 1);
    const int second = pool.Acquire(seed, 0, 1);
    EXPECT_NE(first, second);
}

// ----- The note-on cursor. -----

TEST_F(SequenceControlTest, NoteOnAdvanceContinuesAcrossNotesAndResetsAfterTheEnd)
{
    Configure(control, steps, 4, 0, 3, 0, 3, 0, SequenceControl::kForward);
    SetParameter(control.GetNoteOnAdvance(), 1);
    std::vector<int> starts;
    for (int note = 0; note < 6; ++note) {
        // The first call finds a reset pending and puts the cursor on the start step instead of
        // moving it. From then on each note moves it by one, and the note after step 3 begins at 0
        // again.
        control.StepCursor(nullptr, 0, state);
        starts.push_back(control.GetInitialStep(nullptr, 0, state, nullptr, false));
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3, 0, 1}));
    // Ignoring the cursor gives the start step.
    EXPECT_EQ(control.GetInitialStep(nullptr, 0, state, nullptr, true), 0);
    // After six notes the cursor stands on 1, so the step after the initial one is 2.
    EXPECT_EQ(control.PeekStepAfterInitial(nullptr, 0, state, nullptr), 2);
}

TEST_F(SequenceControlTest, RepeatCountAndNoteOnAdvanceChangesSetResetPending)
{
    Configure(control, steps, 4, 0, 3, 0, 3, 0, SequenceControl::kForward);
    // Uses up the reset that is pending after the setup, so the flag seen below comes from the
    // change under test.
    control.StepCursor(nullptr, 0, state);
    EXPECT_FALSE(control.IsResetPending());
    SetParameter(control.GetLoopRepeatCount(), 3);
    EXPECT_TRUE(control.IsResetPending());
    control.StepCursor(nullptr, 0, state);
    // The pending reset is also what makes the cursor take the new repeat count; without it the
    // old loop count would stay in use.
    EXPECT_EQ(control.GetCursor().loopsLeft, 3);
    EXPECT_FALSE(control.IsResetPending());
    SetParameter(control.GetNoteOnAdvance(), 1);
    EXPECT_TRUE(control.IsResetPending());
    // A state sharing another's maps leaves the cursor alone.
    RhythmicStepGeneratorSubRateParams master(&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind);
    // The link alone is enough: the master is not started, and still the cursor is not stepped and
    // the reset stays pending.
    state.sharedMapState = &master;
    control.StepCursor(nullptr, 0, state);
    EXPECT_TRUE(control.IsResetPending());
}

// ----- Constraints. -----

TEST_F(SequenceControlTest, StepIndexConstraints)
{
    struct Case {
        const char* name;
        // The end comes first here, unlike in `expected`, where the start leads.
        int end, start, loopStart, loopEnd;  // set up first (as allowed)
        int which;                            // 0 start, 1 end, 2 loop start, 3 loop end
        int proposed;
        int expected[4];                      // start, end, loop start, loop end
    };
    // A proposed value is either held back or pushes others along. Start 6 over end 4 becomes 4,
    // and end 1 under start 3 becomes 3. A loop start is held to the end but raises the loop end,
    // so 5 over a loop end of 2 gives 5 and 5. A loop end is held between the loop start and the
    // end. Lowering the end to 2 pulls loop points 4 and 6 down to 2 as well.
    const Case cases[] = {
        {"start above end", 4, 0, 0, 4, 0, 6, {4, 4, 0, 4}},
        {"end below start", 7, 3, 3, 7, 1, 1, {3, 3, 3, 3}},
        {"loop start above end", 4, 0, 0, 4, 2, 6, {0, 4, 4, 4}},
        {"loop start above loop end raises it", 7, 0, 0, 2, 2, 5, {0, 7, 5, 5}},
        {"loop end below loop start", 7, 0, 3, 7, 3, 1, {0, 7, 3, 3}},
        {"loop end above end", 5, 0, 1, 3, 3, 7, {0, 5, 1, 5}},
        {"lowering the end lowers the loop points", 7, 0, 4, 6, 1, 2, {0, 2, 2, 2}},
        {"consistent values stay", 7, 1, 2, 5, 3, 6, {1, 7, 2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the indexes of the last case, which could otherwise limit the ones set up next.
        steps.Resize(0);
        Configure(control, steps, 8, c.start, c.end, c.loopStart, c.loopEnd, 0, 0);
        SequenceControlStepIndex* indexes[] = {control.GetStartStepIndex(), control.GetEndStepIndex(),
                                               &control.GetLoopStartStepIndex(), &control.GetLoopEndStepIndex()};
        SetIndex(indexes[c.which], c.proposed);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(indexes[i]->GetIntValue(), c.expected[i]) << i;
    }
}

TEST_F(SequenceControlTest, IndexesMoveWithTheirStepsWhenTheListChanges)
{
    Configure(control, steps, 8, 5, 5, 5, 5, 0, 0);
    SequenceControlStepIndex* indexes[] = {control.GetStartStepIndex(), control.GetEndStepIndex(),
                                           &control.GetLoopStartStepIndex(), &control.GetLoopEndStepIndex()};
    ServerObject inserted("inserted");
    // One step put in at position 0 moves the old step 5 to position 6, and all four indexes
    // follow it. They name a step, not a fixed position.
    steps.list.AddChildObjects(std::vector<Object*>{&inserted}.data(), 1, 0);
    for (SequenceControlStepIndex* index : indexes)
        EXPECT_EQ(index->GetIntValue(), 6) << static_cast<Object*>(index)->GetName();
    // The inserted object is on the stack, so the list must not delete it.
    steps.list.RemoveChildObjects(0, 1, false);
    for (SequenceControlStepIndex* index : indexes)
        EXPECT_EQ(index->GetIntValue(), 5) << static_cast<Object*>(index)->GetName();
}

// ----- Storage. -----

ZarnProtocolMessage::SequenceControlParams Stored(int start, int end, int loopStart, int loopEnd)
{
    // Loop type, repeat count, note-on advance and randomization stay unset, so a read meets them
    // as absent fields.
    ZarnProtocolMessage::SequenceControlParams message;
    message.mutable_start_step()->set_value(start);
    message.mutable_end_step()->set_value(end);
    message.mutable_loop_start_step()->set_value(loopStart);
    message.mutable_loop_end_step()->set_value(loopEnd);
    return message;
}

TEST_F(SequenceControlTest, WrittenFieldsAndRoundTrip)
{
    Configure(control, steps, 8, 1, 6, 2, 5, 101, SequenceControl::kBackward);
    SetParameter(control.GetNoteOnAdvance(), 1);
    ZarnProtocolMessage::SequenceControlParams message;
    control.WriteToMessage(message);
    EXPECT_FALSE(message.has_number_of_steps());
    EXPECT_EQ(message.start_step().value(), 1);
    EXPECT_EQ(message.end_step().value(), 6);
    EXPECT_EQ(message.loop_start_step().value(), 2);
    EXPECT_EQ(message.loop_end_step().value(), 5);
    EXPECT_EQ(message.loop_repeat_count().value(), 101);
    EXPECT_EQ(message.loop_type().value(), ZarnProtocolMessage::SequenceControlParams::LOOP_TYPE_BACKWARD);
    EXPECT_TRUE(message.note_on_advance().value());
    EXPECT_TRUE(message.has_randomization());

    SequenceControl other("Sequence Control", 1, false, false);
    TestStepList otherSteps;
    other.AttachStepList(&otherSteps.list);
    // A lane's indexes are bounded by its list, so the list gets its eight steps before the read;
    // with fewer, an end of 6 could not be kept.
    otherSteps.Resize(8);
    other.ReadFromMessage(message);
    ZarnProtocolMessage::SequenceControlParams again;
    other.WriteToMessage(again);
    // Comparing the serialized bytes covers all written fields at once, including which of them
    // are present.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    // Empty list: -1 indexes are written as they are.
    SequenceControl empty("Sequence Control", 1, false, false);
    ZarnProtocolMessage::SequenceControlParams none;
    empty.WriteToMessage(none);
    EXPECT_EQ(none.start_step().value(), -1);
    EXPECT_EQ(none.loop_end_step().value(), -1);
}

TEST_F(SequenceControlTest, ReadRules)
{
    using Params = ZarnProtocolMessage::SequenceControlParams;
    struct Case {
        const char* name;
        bool master;
        // Put in place before the read, so that a stored value limited by the old range would
        // show.
        int held[4];  // start, end, loop start, loop end before the read
        Params message;
        int expected[4];
        int repeat;
        int loopType;
    };
    // Loop type 7 is not one the control knows and reads as 0. A repeat count of 150 is capped to
    // 101, the endless value.
    Params unknownType = Stored(0, 7, 0, 7);
    unknownType.mutable_loop_type()->set_value(7);
    unknownType.mutable_loop_repeat_count()->set_value(150);
    Params backwardForward = Stored(0, 3, 1, 2);
    backwardForward.mutable_loop_type()->set_value(1);
    backwardForward.mutable_number_of_steps()->set_value(40);
    // In the first two rows the held and stored ranges do not overlap: with 30 to 40 held, a
    // stored 2 to 5 must not be limited by the old points. Stored values that contradict each
    // other are settled as edits are: start 5 over end 3 becomes 3, and loop end 2 under loop
    // start 6 becomes 6.
    const Case cases[] = {
        {"consistent values read exactly over a higher start", true, {30, 40, 35, 38}, Stored(2, 5, 3, 4),
         {2, 5, 3, 4}, 0, 0},
        {"consistent values read exactly over a lower range", true, {0, 1, 0, 1}, Stored(20, 50, 30, 40),
         {20, 50, 30, 40}, 0, 0},
        {"loop points beyond the end come back to it", false, {0, 7, 0, 7}, Stored(0, 4, 6, 7), {0, 4, 4, 4}, 0, 0},
        {"a start above the end is held to it", true, {0, 9, 0, 9}, Stored(5, 3, 0, 3), {3, 3, 0, 3}, 0, 0},
        {"a loop end below the loop start is raised", true, {0, 9, 0, 9}, Stored(0, 9, 6, 2), {0, 9, 6, 6}, 0, 0},
        {"absent fields read 0", true, {4, 9, 5, 6}, Params(), {0, 0, 0, 0}, 0, 0},
        {"unknown loop type and a repeat count above 101", false, {0, 7, 0, 7}, unknownType, {0, 7, 0, 7}, 101, 0},
        {"number of steps is ignored", false, {0, 7, 0, 7}, backwardForward, {0, 3, 1, 2}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceControl master("Sequence Control", 6, true, false);
        SequenceControl& target = c.master ? master : control;
        if (!c.master) {
            steps.Resize(0);
            Configure(control, steps, 8, c.held[0], c.held[1], c.held[2], c.held[3], 0, 0);
        } else {
            // A fresh master ends at 0 and the start is held to the end, so the end has to be
            // raised first; a start of 30 set before it would come out as 0.
            SetIndex(master.GetEndStepIndex(), c.held[1]);
            SetIndex(master.GetStartStepIndex(), c.held[0]);
            SetIndex(&master.GetLoopEndStepIndex(), c.held[3]);
            SetIndex(&master.GetLoopStartStepIndex(), c.held[2]);
        }
        target.ReadFromMessage(c.message);
        EXPECT_EQ(target.GetStartStepIndex()->GetIntValue(), c.expected[0]);
        EXPECT_EQ(target.GetEndStepIndex()->GetIntValue(), c.expected[1]);
        EXPECT_EQ(target.GetLoopStartStepIndex().GetIntValue(), c.expected[2]);
        EXPECT_EQ(target.GetLoopEndStepIndex().GetIntValue(), c.expected[3]);
        EXPECT_EQ(target.GetLoopRepeatCount().GetIntValue(), c.repeat);
        EXPECT_EQ(target.GetLoopType().GetIntValue(), c.loopType);
        // None of the messages stores this field, and an absent one reads as 0.
        EXPECT_EQ(target.GetNoteOnAdvance().GetIntValue(), 0);
        Params written;
        target.WriteToMessage(written);
        EXPECT_FALSE(written.has_number_of_steps());
    }
}

TEST_F(SequenceControlTest, LoopOnlyStoresTheLoopPointsAsTheRange)
{
    SequenceControl loopOnly("Sequence Control", 0, false, true);
    TestStepList list;
    loopOnly.AttachStepList(&list.list);
    list.Resize(8);
    // This control has no start and end of its own, so the stored 0 and 7 are dropped. The loop
    // points 2 and 5 are kept, written back as the range and also returned by GetEndStep.
    loopOnly.ReadFromMessage(Stored(0, 7, 2, 5));
    ZarnProtocolMessage::SequenceControlParams message;
    loopOnly.WriteToMessage(message);
    EXPECT_EQ(message.start_step().value(), 2);
    EXPECT_EQ(message.end_step().value(), 5);
    EXPECT_EQ(loopOnly.GetEndStep(nullptr, 0), 5);
    EXPECT_EQ(loopOnly.GetLoopStart(nullptr, 0), 2);
}

TEST_F(SequenceControlTest, ABufferThatDoesNotParseLeavesTheControlUnchanged)
{
    Configure(control, steps, 8, 1, 6, 2, 5, 3, 1);
    std::string before;
    // The control's whole stored form is kept as bytes, so a read that was applied in part before
    // it failed would show up in the comparison.
    ASSERT_TRUE(control.WriteToBuffer(before));
    EXPECT_FALSE(control.ReadFromBuffer(std::string("\x0a\xff\xff\xff", 4)));
    std::string after;
    ASSERT_TRUE(control.WriteToBuffer(after));
    EXPECT_EQ(after, before);
}

// ----- The audio path. -----

TEST_F(SequenceControlTest, SequenceOperationsAllocateNothing)
{
    Configure(control, steps, 16, 0, 15, 2, 12, 101, SequenceControl::kBackwardForward);
    SetParameter(control.GetRandomization(), 1);
    SetParameter(control.GetNoteOnAdvance(), 1);
    RhythmicStepGeneratorSubRateParams copy(&pool, RhythmicStepGeneratorSubRateParams::kWaveSequencerKind);
    // Once before counting.
    SequenceRecord record = StartRecord(control, state, true);
    control.NextStep(nullptr, 0, state, record, &record.mapEntry);
    // The state takes over the record together with its map entry, so the reset at the end of the
    // first counted note releases it.
    state.records[0] = record;
    std::uint64_t allocations = 0;
    {
        Testing::AllocationCountingScope counting;
        for (int note = 0; note < 50; ++note) {
            control.StepCursor(nullptr, 0, state);
            control.PeekStepAfterInitial(nullptr, 0, state, &state.records[0].mapEntry);
            // Forty moves pass the ends of the loop of 2 to 12 more than once, as going up and
            // back takes twenty, so the work done at a turn is counted too.
            for (int i = 0; i < 40; ++i) {
                control.NextStep(nullptr, 0, state, state.records[0], &state.records[0].mapEntry);
                control.PeekNextStep(state.records[0].step, nullptr, 0, state, &state.records[0].mapEntry,
                                     state.records[0]);
            }
            // The copy takes a pool entry and its reset returns it, so both paths fall inside the
            // count and the pool does not run dry over the notes.
            copy.CopySequenceRecordsFrom(state);
            copy.ResetSequenceRecords();
            // Has to come before the record is overwritten; otherwise the index of the old entry
            // would be lost and the entry would not get back to the pool.
            state.ResetSequenceRecords();
            state.records[0] = StartRecord(control, state, true);
        }
        // Read while the scope is still open and before the expectation, which may allocate by
        // itself.
        allocations = counting.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace Quorvane
