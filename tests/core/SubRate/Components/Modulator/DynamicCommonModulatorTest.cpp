/*
 * Checks how the slots of a common modulator list take and give back fixed synthesis cost, and how
 * that work is shared between the audio side and the control side. The fixture sets up two slots,
 * an LFO costing 500 and a vector envelope costing 700. Block() runs the sub-rate pass, which
 * steps models and queues requests, and Drain() runs those requests, where cost is committed or
 * released. A change that a pass finds therefore takes Block, Drain, Block: ask, act, see the
 * result. Budget, block count and task queue belong to the shared mContext, so a budget must be
 * set before the activation it is meant to limit.
 */
#include <gtest/gtest.h>

#include "Engine/Context/FixedSynthesisCostAllocationTracker.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/LockCounter.h"

#include <string>

namespace Quorvane {
namespace {

using Testing::AllocationCountingScope;
using Testing::Int;
using Testing::LanesOf4;
using Testing::ModulatorTreeTest;
using Testing::TestModel;
using State = DelayedActivationBase::ActivationState;
using TrackerState = FixedCostAllocationTrackerBase::State;

// Values for a slot's Type parameter. With the test models the first costs 500 and the second 700,
// which the budgets below are chosen around.
constexpr int kLFO = 1;
constexpr int kVectorEG = 9;

class DynamicCommonModulatorTest : public ModulatorTreeTest {
protected:
    DynamicCommonModulatorTest()
    {
        // The slots have to exist before their types are set, because a new slot is Off and gets
        // its model from the Type change.
        AddSlots(2);
        Slot(0).GetTypeParameter().SetValue(Int(kLFO), Object::DIRECT);
        Slot(1).GetTypeParameter().SetValue(Int(kVectorEG), Object::DIRECT);
    }

    // A budget of 600 has no room for the 700 of the vector envelope, and 1000 has room for either
    // slot but not for both.
    void SetBudget(std::uint64_t cycles) { mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, cycles); }
    // The cast is unchecked, so the slot's current object must be a TestModel. Call this again
    // after a type change instead of keeping the reference.
    TestModel& Model(int slot) { return *static_cast<TestModel*>(Slot(slot).GetObject()); }

    // One block as the sub-rate pass runs it, on a thread that counts as
    // the engine's audio thread; nothing may allocate.
    void Block()
    {
        AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
        // This thread counts as the audio thread for the pass only. It is set back below, so that
        // Drain() and the tests' own SetValue calls count as control side work.
        registry.SetRunning(true);
        registry.RecordBlockRunner();
        {
            // The inner scope keeps the count to the pass alone; the registry calls around it are
            // not measured.
            AllocationCountingScope count;
            List().ProcessSubRate();
            EXPECT_EQ(count.GetCount(), 0u);
        }
        registry.SetRunning(false);
        // The count moves on after the pass, so the first Block() after an activation at count n
        // still runs at n. The activation stamps are compared with this count.
        mContext.GetSubrateBlockCount().Advance();
    }
    // The control side's turn: the queued requests run.
    void Drain() { mContext.GetSubrateTaskQueue().Drain(mContext.GetObjectTreeLock(), mContext.GetObjectDirectory()); }
};

// Both costs fit, so activation reaches RUNNING without a Block or a Drain, with 500 + 700 = 1200
// committed. Deactivation from this thread gives all of it back at once as well.
TEST_F(DynamicCommonModulatorTest, ActivationWithCostGranted)
{
    ASSERT_TRUE(List().ActivateModulators(&channel));
    EXPECT_EQ(Slot(0).GetActivationState(), State::RUNNING);
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::COMMITTED);
    EXPECT_EQ(Slot(0).GetCostTracker().GetAmount(), 500u);
    EXPECT_STREQ(Slot(0).GetCostTracker().GetName(), "DynamicCommonModulator");
    EXPECT_EQ(Slot(1).GetCostTracker().GetAmount(), 700u);
    EXPECT_NE(Slot(0).GetParamsFor(channel), nullptr);
    // Activation restarts the model once, before a single step has run.
    EXPECT_EQ(Model(0).restarts, 1);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 1200u);

    List().DeactivateModulators();
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);
    EXPECT_EQ(Slot(0).GetParamsFor(channel), nullptr);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
    EXPECT_EQ(List().GetChannelData(), nullptr);
}

// The 700 does not fit into 600 and is refused. Since the channel has an owner to report to, the
// slot stays off but keeps Enable at 1, and the caller learns of the refusal from the false
// return.
TEST_F(DynamicCommonModulatorTest, RefusedCostIsReportedToTheOwnerAndStopsTheList)
{
    SetBudget(600);
    Slot(0).GetEnable().SetValue(Int(0), Object::DIRECT);  // only the vector envelope asks: 700
    EXPECT_FALSE(List().ActivateModulators(&channel));
    ASSERT_EQ(channelOwner.failures.size(), 1u);
    EXPECT_EQ(channelOwner.failures[0], "Insufficient Fixed Cost For Common Modulator");
    EXPECT_EQ(Slot(1).GetActivationState(), State::OFF);
    EXPECT_EQ(Slot(1).GetEnable().GetIntValue(), 1);
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);
}

// Slot 0 commits 500 of the 600, which leaves 100 for the 700 of slot 1. With nobody to report to,
// the refused slot turns its own Enable off, while slot 0 goes on running even though the call
// returns false.
TEST_F(DynamicCommonModulatorTest, RefusedCostWithoutOwnerSwitchesEnableOff)
{
    SetBudget(600);
    // Channel data without an owner object selects this second way of handling a refusal.
    channelOwner.object = nullptr;
    EXPECT_FALSE(List().ActivateModulators(&channel));
    EXPECT_EQ(Slot(0).GetActivationState(), State::RUNNING);
    EXPECT_EQ(Slot(1).GetEnable().GetIntValue(), 0);
    EXPECT_TRUE(Slot(1).IsDisabledForCost());
    EXPECT_TRUE(channelOwner.failures.empty());
    // Off: the steps no longer ask for it.
    Block();
    // With Enable still on, the pass would find an enabled slot that is off and queue a new
    // activation request for it.
    EXPECT_FALSE(Slot(1).IsRequestPending());
}

TEST_F(DynamicCommonModulatorTest, ARefusalOnAnAudioThreadSwitchesEnableOffOnTheControlSide)
{
    // A program activated in the sub-rate pass meets the refusal on the
    // audio thread: only the flag changes there; Enable and the report wait
    // for the control side.
    AudioThreadRegistry& registry = mContext.GetAudioThreadRegistry();
    registry.SetRunning(true);
    registry.RecordBlockRunner();
    // Captured so that the test can show that the audio thread prints nothing; the message is
    // expected only after Drain().
    testing::internal::CaptureStderr();
    // Marking the thread and switching the counting on are separate steps, so only
    // DisableForCost() is measured. The counters are reset in between, or earlier work on this
    // thread could show up in them.
    Testing::AllocationCounter::MarkCurrentThread(true);
    Testing::AllocationCounter::ResetMarkedThreadsCount();
    Testing::LockCounter::Reset();
    Testing::AllocationCounter::SetCountingMarkedThreads(true);
    Slot(1).DisableForCost();
    Testing::AllocationCounter::SetCountingMarkedThreads(false);
    Testing::AllocationCounter::MarkCurrentThread(false);
    registry.SetRunning(false);
    EXPECT_EQ(Testing::AllocationCounter::GetMarkedThreadsCount(), 0u);
    EXPECT_EQ(Testing::LockCounter::GetMarkedThreadsBlockingLocks(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(Slot(1).IsDisabledForCost());
    EXPECT_EQ(Slot(1).GetEnable().GetIntValue(), 1);

    testing::internal::CaptureStderr();
    // The thread no longer counts as the audio thread here, so the queued request may change
    // Enable and print.
    Drain();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Slot(1).GetEnable().GetIntValue(), 0);
    EXPECT_NE(printed.find("ERROR: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Insufficient Fixed Cost For Common Modulator"), std::string::npos) << printed;
}

// Another tracker holds 800 of the 1000, so the 500 of slot 0 does not fit yet. Because the same
// 800 is announced as a pending release, the cost is reserved instead of refused, and the commit
// is put off to a later block.
TEST_F(DynamicCommonModulatorTest, DelayedCostWaitsThenCommitsOnTheControlSide)
{
    SetBudget(1000);
    FixedSynthesisCostAllocationTracker other(mContext.GetSystemCost(), "Other");
    bool pending = false;
    ASSERT_TRUE(other.Reserve(800, pending));
    ASSERT_TRUE(other.Commit());
    mContext.GetSystemCost().AddPendingRelease(FixedCostKind::SYNTHESIS, 800);  // sounds being killed
    Slot(1).GetEnable().SetValue(Int(0), Object::DIRECT);

    // Read before the activation because the stamp is relative to it. The passes at start and
    // start + 1 only wait, and the one at start + 2 asks for the commit.
    const std::uint32_t start = mContext.GetBlockCount();
    ASSERT_TRUE(List().ActivateModulators(&channel));
    EXPECT_EQ(Slot(0).GetActivationState(), State::WAITING_FOR_RESOURCES);
    EXPECT_EQ(Slot(0).GetActivationStamp(), start + 2);
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::RESERVED);

    Block();
    // Draining early must not hurry the slot on: the stamp decides when the commit is asked for.
    Drain();
    EXPECT_EQ(Slot(0).GetActivationState(), State::WAITING_FOR_RESOURCES);
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::WAITING_FOR_RESOURCES);
    Block();  // the stamp is reached: the commit is asked for
    EXPECT_TRUE(Slot(0).IsRequestPending());
    Drain();
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::COMMITTED);
    // The commit was made by the drain. After one more pass the slot runs and has its parameter
    // data for the channel.
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::RUNNING);
    EXPECT_NE(Slot(0).GetParamsFor(channel), nullptr);
}

// Enabling a slot in an active list does not start it by itself: a pass queues the request, the
// drain carries it out, and the slot is seen running after the next pass. While the channel owner
// is inactive, even the whole sequence leaves the slot off.
TEST_F(DynamicCommonModulatorTest, TheStepActivatesAnEnabledSlotThroughTheControlSide)
{
    Slot(0).GetEnable().SetValue(Int(0), Object::DIRECT);
    ASSERT_TRUE(List().ActivateModulators(&channel));
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);
    Slot(0).GetEnable().SetValue(Int(1), Object::DIRECT);

    channelOwner.active = false;
    Block();
    Drain();
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);  // the owner is not active

    channelOwner.active = true;
    Block();
    EXPECT_TRUE(Slot(0).IsRequestPending());
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);
    Drain();
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::RUNNING);
    EXPECT_FALSE(Slot(0).IsRequestPending());
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::COMMITTED);

    // A refusal found by the step goes to the owner too.
    SetBudget(1000);
    // Slot 1 has been running since ActivateModulators, so it is switched off first to give its
    // 700 back. Switched on again, it would bring the total to 500 + 700 = 1200 against a budget
    // of 1000, and is refused.
    Slot(1).GetEnable().SetValue(Int(0), Object::DIRECT);
    Slot(1).GetEnable().SetValue(Int(1), Object::DIRECT);
    Block();
    Drain();
    Block();
    EXPECT_EQ(Slot(1).GetActivationState(), State::OFF);
    ASSERT_EQ(channelOwner.failures.size(), 1u);
}

// On the control side both Enable 0 and a new Type stop the slot inside SetValue, so state and
// tracker can be checked without a Block or a Drain.
TEST_F(DynamicCommonModulatorTest, EnableOffAndTypeChangeDeactivateAndGiveTheCostBack)
{
    ASSERT_TRUE(List().ActivateModulators(&channel));
    Slot(1).GetEnable().SetValue(Int(0), Object::DIRECT);
    EXPECT_EQ(Slot(1).GetActivationState(), State::OFF);
    EXPECT_EQ(Slot(1).GetCostTracker().GetState(), TrackerState::NONE);

    // LFO (500) becomes a vector envelope (700): off, then on again with the
    // new model's cost at the next steps.
    Slot(0).GetTypeParameter().SetValue(Int(kVectorEG), Object::DIRECT);
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::NONE);
    // Enable is still 1, so the pass treats the slot like one that was just switched on.
    Block();
    Drain();
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::RUNNING);
    EXPECT_EQ(Slot(0).GetCostTracker().GetAmount(), 700u);
}

// A running model is stepped only while a selector is attached to its slot. The step count shows
// it: 0 with no listener, 2 after two blocks with one, and still 2 once the selector has left.
TEST_F(DynamicCommonModulatorTest, NoModelStepWithoutAnAttachedSelectorAndLaneZeroIsSpread)
{
    ASSERT_TRUE(List().ActivateModulators(&channel));
    Block();
    EXPECT_EQ(Model(1).steps, 0);
    EXPECT_EQ(LanesOf4(Slot(1).GetValue(channel, 1)), (std::array<float, 4>{0, 0, 0, 0}));

    // This id means output 1 of slot 1, the same output that the GetValue calls on the slot read.
    a.SetValue(Int(Id(1, 1)), Object::DIRECT);
    Block();
    EXPECT_EQ(Model(1).steps, 1);
    // Restarted at 1 on activation... then the outputs were zeroed while
    // nobody listened; the step adds 1 in lane 0 and spreads it.
    EXPECT_EQ(LanesOf4(Slot(1).GetValue(channel, 1)), (std::array<float, 4>{1, 1, 1, 1}));
    Block();
    EXPECT_EQ(LanesOf4(a.GetValue(channel)), (std::array<float, 4>{2, 2, 2, 2}));
    // Channel data with the per-channel flag reads the value before this
    // block's step, with a zero companion.
    channel.perChannelFlag = true;
    // Two steps have brought the output to 2, so the value from before the last step is 1.
    EXPECT_EQ(LanesOf4(a.GetValue(channel)), (std::array<float, 4>{1, 1, 1, 1}));
    channel.perChannelFlag = false;

    a.SetValue(Int(0), Object::DIRECT);
    Block();
    // The selector left before this block, so no step was added. The output goes back to zero, and
    // a later listener does not meet an old value.
    EXPECT_EQ(Model(1).steps, 2);
    EXPECT_EQ(LanesOf4(Slot(1).GetValue(channel, 1)), (std::array<float, 4>{0, 0, 0, 0}));
}

// With the stamp at n, the pass at n leaves the slot pending and the pass at n + 1 ends it. That
// pass drops the parameter data but not the cost, so until the next drain the slot is OFF while
// its tracker is still COMMITTED.
TEST_F(DynamicCommonModulatorTest, PendingDeactivationEndsAtItsBlockAndTheCostGoesBackOnTheControlSide)
{
    Slot(1).GetEnable().SetValue(Int(0), Object::DIRECT);
    ASSERT_TRUE(List().ActivateModulators(&channel));
    Slot(0).SetActivationStamp(mContext.GetBlockCount());  // ends once the count is past it
    Slot(0).SetActivationState(State::DEACTIVATION_PENDING);
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::DEACTIVATION_PENDING);
    Block();
    EXPECT_EQ(Slot(0).GetActivationState(), State::OFF);
    EXPECT_EQ(Slot(0).GetParamsFor(channel), nullptr);
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::COMMITTED);  // not on the audio side
    Drain();
    EXPECT_EQ(Slot(0).GetCostTracker().GetState(), TrackerState::NONE);
}

// Deleting slot 0 takes its 500 off the 1200 and leaves the 700 of the vector envelope. Without
// the deactivation, the budget would go on counting a cost that no slot holds.
TEST_F(DynamicCommonModulatorTest, RemovingAnActiveSlotDeactivatesItFirst)
{
    ASSERT_TRUE(List().ActivateModulators(&channel));
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 1200u);
    List().DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 700u);
}

} // namespace
} // namespace Quorvane
