/*
 * Checks how cost trackers draw on the separate synthesis and mixer budgets of a SystemCost. A
 * tracker takes an amount from reserved to committed and then gives it back, and the sums in the
 * budget follow each step. When a request does not fit, the registered cost freer is called; it
 * can announce committed cost as pending release, so that the request is granted before the room
 * is really there. The last test reads a tracker's state while another thread holds the fixed-cost
 * mutex.
 */
#include "Engine/Context/FixedCostAllocationTrackerBase.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Context/FixedMixerCostAllocationTracker.h"
#include "Engine/Context/FixedSynthesisCostAllocationTracker.h"
#include "Engine/Context/SystemCost.h"

namespace Quorvane {
namespace {

using State = FixedCostAllocationTrackerBase::State;

// Gives each test its own SystemCost with 1000 units for synthesis and 500 for the mixer. Trackers
// are locals of the test body, so they are destroyed before mCost and can still give their cost
// back to it.
class FixedCostTest : public testing::Test {
protected:
    void SetUp() override
    {
        mCost.SetBudgetSize(FixedCostKind::SYNTHESIS, 1000);
        mCost.SetBudgetSize(FixedCostKind::MIXER, 500);
    }
    SystemCost mCost;
};

TEST_F(FixedCostTest, ReserveCommitRelease)
{
    FixedSynthesisCostAllocationTracker patch(mCost);
    EXPECT_STREQ(patch.GetName(), "ProgramPatchBase");
    EXPECT_EQ(patch.GetState(), State::NONE);

    // Starts as true so that the check below proves Reserve writes the flag even when the amount
    // fits at once.
    bool pending = true;
    ASSERT_TRUE(patch.Reserve(300, pending));
    EXPECT_FALSE(pending);
    EXPECT_EQ(patch.GetState(), State::RESERVED);
    EXPECT_EQ(patch.GetAmount(), 300u);
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).reserved, 300u);

    EXPECT_TRUE(patch.Commit());
    EXPECT_EQ(patch.GetState(), State::COMMITTED);
    EXPECT_FALSE(patch.Commit()) << "only a reservation can be committed";
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).reserved, 0u);
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).committed, 300u);

    patch.Release();
    EXPECT_EQ(patch.GetState(), State::NONE);
    EXPECT_EQ(patch.GetAmount(), 0u);
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
}

TEST_F(FixedCostTest, RefusedWhenTheBudgetIsFullAndNothingCanBeFreed)
{
    FixedSynthesisCostAllocationTracker a(mCost), b(mCost);
    bool pending = false;
    ASSERT_TRUE(a.Reserve(700, pending));
    ASSERT_TRUE(a.Commit());
    EXPECT_TRUE(b.Reserve(300, pending)) << "exactly the rest fits";
    b.Release();
    // 700 + 301 = 1001 is one over the budget. With no freer set the request is refused, and
    // neither the tracker nor the reserved sum keeps a trace of it.
    EXPECT_FALSE(b.Reserve(301, pending));
    EXPECT_EQ(b.GetState(), State::NONE);
    EXPECT_EQ(b.GetAmount(), 0u);
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).reserved, 0u);
}

TEST_F(FixedCostTest, BudgetsAreSeparatePerKind)
{
    FixedMixerCostAllocationTracker effect(mCost, "InsertEffect");
    FixedSynthesisCostAllocationTracker patch(mCost);
    bool pending = false;
    EXPECT_FALSE(effect.Reserve(600, pending)) << "the mixer budget is 500";
    EXPECT_TRUE(patch.Reserve(600, pending));
    // A refusal does not spoil the tracker: the same object now gets the whole mixer budget, and
    // the 600 reserved for synthesis does not count against it.
    EXPECT_TRUE(effect.Reserve(500, pending));
    EXPECT_EQ(effect.GetKind(), FixedCostKind::MIXER);
}

TEST_F(FixedCostTest, NothingFitsBeforeTheBudgetIsSet)
{
    SystemCost unset;
    FixedSynthesisCostAllocationTracker patch(unset);
    bool pending = false;
    EXPECT_FALSE(patch.Reserve(1, pending));
    // A cost of zero fits even a budget of zero, because 0 does not exceed 0.
    EXPECT_TRUE(patch.Reserve(0, pending));
}

TEST_F(FixedCostTest, FreerIsAskedForTheShortfallAndKilledSoundsMakeRoom)
{
    FixedSynthesisCostAllocationTracker old(mCost), next(mCost);
    bool pending = false;
    ASSERT_TRUE(old.Reserve(800, pending));
    ASSERT_TRUE(old.Commit());

    std::vector<std::uint64_t> asked;
    // The freer receives the shortfall per kind, so a synthesis request leaves the mixer argument
    // at 0. It releases nothing itself but marks committed cost as about to go.
    mCost.SetCostFreer([&](std::uint64_t synthesis, std::uint64_t mixer) {
        asked.push_back(synthesis);
        EXPECT_EQ(mixer, 0u);
        mCost.AddPendingRelease(FixedCostKind::SYNTHESIS, 800);  // kills the old sound
    });
    // With 800 committed and 800 pending release, 800 - 800 + 500 stays within 1000, so the
    // reservation succeeds although the old tracker still holds its cost.
    ASSERT_TRUE(next.Reserve(500, pending));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], 300u);  // 800 + 500 - 1000
    // Room only once the old sound has ended: 1000 - 800 < 500.
    EXPECT_TRUE(pending);

    // Release takes the 800 off the pending sum as well as the committed one; left behind, it
    // would count as room that no longer exists.
    old.Release();  // the killed sound ends
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).pendingRelease, 0u);
    EXPECT_TRUE(next.Commit());
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).committed, 500u);
}

TEST_F(FixedCostTest, FreerThatFreesTooLittleLeadsToRefusal)
{
    FixedSynthesisCostAllocationTracker old(mCost), next(mCost);
    bool pending = false;
    ASSERT_TRUE(old.Reserve(900, pending));
    ASSERT_TRUE(old.Commit());
    int calls = 0;
    mCost.SetCostFreer([&](std::uint64_t, std::uint64_t) {
        ++calls;
        mCost.AddPendingRelease(FixedCostKind::SYNTHESIS, 100);
    });
    EXPECT_FALSE(next.Reserve(250, pending));  // 900 - 100 + 250 > 1000
    // The shortfall was 150 and the freer offered 100; it is asked once, not again until enough is
    // free.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(next.GetState(), State::NONE);
}

TEST_F(FixedCostTest, ReserveAgainReplacesAndDestructorReleases)
{
    {
        FixedSynthesisCostAllocationTracker patch(mCost);
        bool pending = false;
        ASSERT_TRUE(patch.Reserve(400, pending));
        ASSERT_TRUE(patch.Commit());
        // If the old 400 still counted, 400 + 900 = 1300 would be over the budget of 1000.
        ASSERT_TRUE(patch.Reserve(900, pending)) << "the held 400 is given back first";
        EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
        EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).reserved, 900u);
    }
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::SYNTHESIS).reserved, 0u);
}

TEST_F(FixedCostTest, PendingReleaseNeverExceedsWhatIsCommitted)
{
    // Nothing is committed for the mixer yet, so the announced 1000 is cut down to 0.
    mCost.AddPendingRelease(FixedCostKind::MIXER, 1000);
    EXPECT_EQ(mCost.GetBudget(FixedCostKind::MIXER).pendingRelease, 0u);
    FixedMixerCostAllocationTracker a(mCost, "A"), b(mCost, "B");
    bool pending = false;
    EXPECT_TRUE(a.Reserve(500, pending));
    EXPECT_FALSE(b.Reserve(1, pending)) << "a phantom pending release must not make room";
}

} // namespace
} // namespace Quorvane

namespace Quorvane {
namespace {

// The audio side asks whether a cost is committed while the control side
// may hold the fixed-cost mutex: the state is read without it.
TEST_F(FixedCostTest, TheStateIsReadWhileAnotherThreadHoldsTheMutex)
{
    FixedSynthesisCostAllocationTracker patch(mCost);
    bool pending = false;
    ASSERT_TRUE(patch.Reserve(100, pending));
    ASSERT_TRUE(patch.Commit());

    std::promise<void> locked;
    std::promise<void> done;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        locked.set_value();
        done.get_future().wait();
    });
    locked.get_future().wait();
    auto state = std::async(std::launch::async, [&] { return patch.GetState(); });
    const bool answered = state.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Let the holder go and join it before any assertion: ASSERT_TRUE leaves the test at once, and
    // destroying a std::thread that is still joinable terminates the program.
    done.set_value();
    holder.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(state.get(), State::COMMITTED);
}

} // namespace
} // namespace Quorvane
