/*
 * Checks how a patch moves between off, waiting, running and pending deactivation, and what it
 * holds in each state: one of eight slots and 2100 units of the synthesis budget. The audio side
 * is played by Step, which advances the block count and steps the patch; the control side is
 * played by Drain, which runs the tasks the steps handed over. A change that needs both sides
 * shows only after a Step followed by a Drain, so the tests look at the slot manager and the
 * budget between the two.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/AudioThreadManager.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

using State = DelayedActivationBase::ActivationState;

// Drain is kept apart from Step so that a test can look at what a step alone has done.
class ProgramPatchActivationTest : public VoiceModelTest {
protected:
    // Runs what the audio side handed to the control side.
    void Drain() { mContext.DrainSubrateTasks(); }
};

TEST_F(ProgramPatchActivationTest, ActivationCommitsTheModelCostAndTakesTheLowestSlot)
{
    auto patch = MakePatch();
    patch->Activate(false, false);
    EXPECT_EQ(patch->GetActivationState(), State::RUNNING);
    EXPECT_EQ(patch->GetSlot(), 0);
    EXPECT_EQ(patch->GetCostTracker().GetState(), FixedCostAllocationTrackerBase::State::COMMITTED);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 2100u);
    EXPECT_EQ(slots->GetUsedCount(), 1);
    EXPECT_EQ(slots->GetWaitingCount(), 0);
    EXPECT_TRUE(patch->IsReadyToStartVoices());

    // Called directly, this gives back slot and cost at once; no Drain is needed, unlike a
    // deactivation reached through the steps.
    patch->DeactivateAndRelease();
    EXPECT_EQ(patch->GetActivationState(), State::OFF);
    EXPECT_EQ(patch->GetSlot(), -1);
    EXPECT_EQ(slots->GetUsedCount(), 0);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
}

TEST_F(ProgramPatchActivationTest, ACostRefusalReportsItsMessageAndLeavesThePatchOff)
{
    // One patch costs 2100, so a budget of 2000 refuses even the first.
    mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 2000);
    auto patch = MakePatch();
    testing::internal::CaptureStderr();
    patch->Activate(false, false);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("ERROR: Insufficient Fixed Cost For Patch"), std::string::npos) << report;
    EXPECT_EQ(patch->GetActivationState(), State::OFF);
    EXPECT_EQ(patch->GetSlot(), -1);
    // A refused patch must not stay in the queue for a slot, nor keep a reservation.
    EXPECT_EQ(slots->GetWaitingCount(), 0);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).reserved, 0u);
}

TEST_F(ProgramPatchActivationTest, ANinthPatchWaitsUntilOneOfTheEightSlotsIsFree)
{
    // Nine patches cost 18900 of the fixture's 100000 units, so the slots are the limit here and
    // not the budget.
    std::vector<std::unique_ptr<TestPatch>> patches;
    for (int i = 0; i < 9; ++i) {
        patches.push_back(MakePatch());
        patches.back()->Activate(false, false);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(patches[i]->GetActivationState(), State::RUNNING);
        EXPECT_EQ(patches[i]->GetSlot(), i);
    }
    TestPatch& ninth = *patches[8];
    EXPECT_EQ(ninth.GetActivationState(), State::WAITING_FOR_RESOURCES);
    EXPECT_EQ(ninth.GetSlot(), -1);
    EXPECT_EQ(slots->GetWaitingCount(), 1);
    // Its cost is held while it waits.
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).reserved, 2100u);

    // Blocks pass: it asks, the control side finds no slot, it keeps waiting.
    for (int block = 0; block < 4; ++block) {
        Step(ninth);
        Drain();
    }
    EXPECT_EQ(ninth.GetActivationState(), State::WAITING_FOR_RESOURCES);

    // Slot 3 goes; the ninth patch gets it within a few blocks.
    patches[3]->DeactivateAndRelease();
    // The loop is bounded, so a patch that never gets its slot fails the checks below instead of
    // hanging the test.
    for (int block = 0; block < 4 && ninth.GetActivationState() != State::RUNNING; ++block) {
        Step(ninth);
        Drain();
    }
    EXPECT_EQ(ninth.GetActivationState(), State::RUNNING);
    EXPECT_EQ(ninth.GetSlot(), 3);
    EXPECT_EQ(slots->GetWaitingCount(), 0);
    // The released patch's 2100 have left the total and the ninth's reservation has become a
    // commitment, so the sum is again 16800.
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 8u * 2100u);
}

TEST_F(ProgramPatchActivationTest, DeactivationComesOneBlockAfterTheStampAndHandsItsReleaseOver)
{
    auto patch = MakePatch();
    patch->Activate(false, false);
    const std::uint32_t now = mContext.GetBlockCount();
    patch->SetActivationStamp(now + 1);
    patch->SetActivationState(State::DEACTIVATION_PENDING);

    // This steps without advancing the block count, so the patch sees the block the stamp was
    // computed from.
    patch->StepActivation(patch->GetSynthesisThread());  // block now: stamp not passed
    EXPECT_EQ(patch->GetActivationState(), State::DEACTIVATION_PENDING);
    Step(*patch);  // block now + 1: the stamp's block
    EXPECT_EQ(patch->GetActivationState(), State::DEACTIVATION_PENDING);
    Step(*patch);  // one block after it
    EXPECT_EQ(patch->GetActivationState(), State::OFF);
    // The slot and the cost are given back on the control side.
    EXPECT_TRUE(patch->IsReleasePending());
    // The patch is already off, yet its slot stays taken until the control side has run, so no
    // other patch can get it in between.
    EXPECT_EQ(slots->GetUsedCount(), 1);
    Drain();
    EXPECT_FALSE(patch->IsReleasePending());
    EXPECT_EQ(slots->GetUsedCount(), 0);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
}

TEST_F(ProgramPatchActivationTest, TheSizedBudgetHoldsTheFullPatchSetAndRefusesOnePast)
{
    // A slow machine: the threads' share does not cover the polyphony, so
    // the budget is the full patch set.
    const std::uint64_t budget = manager->SizeSynthesisBudget(mContext.GetSystemCost(), 900000, 64);
    // Eight patches use up the 16800 exactly; a ninth would bring the sum to 18900.
    ASSERT_EQ(budget, 8u * 2100u);
    std::vector<std::unique_ptr<TestPatch>> patches;
    for (int i = 0; i < 8; ++i) {
        patches.push_back(MakePatch());
        patches.back()->Activate(false, false);
        EXPECT_EQ(patches.back()->GetActivationState(), State::RUNNING) << i;
    }
    auto ninth = MakePatch();
    testing::internal::CaptureStderr();
    ninth->Activate(false, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(ProgramPatchBase::kCostFailureMessage), std::string::npos);
    // The slots are all taken too, but the cost refusal decides: the patch ends off and does not
    // wait.
    EXPECT_EQ(ninth->GetActivationState(), State::OFF);
}

TEST_F(ProgramPatchActivationTest, TheAudioSideTakesNoFixedCostMutex)
{
    // A control thread holding the mutex does not stall the steps.
    auto waiting = MakePatch();
    std::vector<std::unique_ptr<TestPatch>> patches;
    for (int i = 0; i < 8; ++i) {
        patches.push_back(MakePatch());
        patches.back()->Activate(false, false);
    }
    waiting->Activate(false, false);
    ASSERT_EQ(waiting->GetActivationState(), State::WAITING_FOR_RESOURCES);
    // The mutex is recursive, so locking it on this thread would not block the steps; another
    // thread has to hold it. A step that took the mutex would hang the test, because done is set
    // only after the steps.
    std::thread holder;
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    holder = std::thread([&] {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        held = true;
        while (!done)
            std::this_thread::yield();
    });
    // Without this wait the steps could run before the mutex is taken and prove nothing.
    while (!held)
        std::this_thread::yield();
    for (int block = 0; block < 4; ++block)
        Step(*waiting);
    patches[0]->SetActivationState(State::DEACTIVATION_PENDING);
    // The stamp is the current block, so the one Step below already passes it.
    patches[0]->SetActivationStamp(mContext.GetBlockCount());
    Step(*patches[0]);
    // A non-fatal check, since returning here would destroy a thread that has not been joined and
    // end the process.
    EXPECT_EQ(patches[0]->GetActivationState(), State::OFF);
    done = true;
    holder.join();
    Drain();
    // Eight slots less the released one; the waiting patch has not received it in this drain.
    EXPECT_EQ(slots->GetUsedCount(), 7);
}

} // namespace
} // namespace Quorvane::Testing
