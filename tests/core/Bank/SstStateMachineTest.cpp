/*
 * Drives a sound's release state machine block by block and checks its state, level, step and
 * flags after each call. A small subclass supplies the answers the machine asks for about its
 * notes, and a recording list, owned by the fixture's context, stands in for the manager that
 * tracks machines in transition. Releasing leads from Active through a hold or a held state into a
 * fade and then to Finished, while reactivating leads back to Active. Timing depends on ticking
 * the machine and advancing the context's block count in step, which the fixture's helpers do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bank/SstStateMachine.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Storage/ParameterValue.h"

namespace Quorvane {
namespace SstStateMachineTests {

using State = SstStateMachine::SstState;
// Levels are integers from 0 to this value, and fade steps are derived from it by integer
// division, so expected steps are written with the same division.
constexpr std::int32_t kFull = SstStateMachine::kFullLevel;

// The manager's list as the machines see it: records who is listed.
class RecordingTransitionList : public SstTransitionList {
public:
    // Adding a machine twice leaves one entry, so a test may list a machine by hand without
    // knowing whether the machine has already listed itself.
    void AddToTransitionList(SstStateMachine& machine) override
    {
        if (!IsListed(machine))
            listed.push_back(&machine);
    }
    void RemoveFromTransitionList(SstStateMachine& machine) override
    {
        // Removing a machine that isn't listed changes nothing.
        listed.erase(std::remove(listed.begin(), listed.end(), &machine), listed.end());
    }
    // The machine takes its hold length from here when it starts holding, so a test has to set
    // holdBlocks before it calls BeginRelease or StartHold.
    int GetSstHoldTimeBlocks() const override { return holdBlocks; }
    bool IsListed(const SstStateMachine& machine) const
    {
        return std::find(listed.begin(), listed.end(), &machine) != listed.end();
    }

    // Plain pointers that own nothing: entries are compared by address, so a machine has to leave
    // the list before it is destroyed.
    std::vector<SstStateMachine*> listed;
    int holdBlocks = 40;
};

// Makes the machine concrete. The held costs and slots are fixed because no test here looks at
// them; the two flags decide where BeginRelease goes.
class TestMachine : public SstStateMachine {
public:
    TestMachine(bool active, Context* context) : SstStateMachine(active, context) {}
    SstHeldCosts GetHeldCosts() const override { return {}; }
    int GetHeldTrackSlots() const override { return 1; }
    int GetHeldEffectSlots() const override { return 0; }
    int GetHeldPatchSlots() const override { return 0; }
    bool IsReleased() const override { return released; }
    bool HasStartedNotes() const override { return startedNotes; }

    // With both flags left true, BeginRelease goes to Holding. Clearing released gives
    // ReleasedHeld instead, and clearing only startedNotes gives the quick fade.
    bool released = true;
    bool startedNotes = true;
};

class SstStateMachineTest : public testing::Test {
protected:
    SstStateMachineTest()
    {
        // The list is registered under its interface type, which is how a machine can find it
        // through the context. The context owns it; mList is only a view for the tests.
        mList = &mContext.GetComponents().Adopt<SstTransitionList>(std::make_unique<RecordingTransitionList>());
    }

    // One block: the machine is ticked, then the period ends.
    void RunBlocks(SstStateMachine& machine, int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            // The tick comes before the advance, so the first tick after a call still sees the
            // block count at which that call was made. The finish delay is counted from that
            // number, and swapping the two lines would shift it by a block.
            machine.Tick();
            mContext.GetSubrateBlockCount().Advance();
        }
    }

    // Ticks until the machine is Finished; the number of ticks it took
    // (-1 when it did not finish within `limit`).
    int TicksUntilFinished(SstStateMachine& machine, int limit)
    {
        // The count starts at this call, not at the start of the fade, and at least one tick runs
        // before the state is looked at. The limit keeps a machine that never finishes from
        // looping for ever.
        for (int tick = 1; tick <= limit; ++tick) {
            RunBlocks(machine, 1);
            if (machine.GetState() == SstStateMachine::Finished)
                return tick;
        }
        return -1;
    }

    // Ticks until the level is 0.
    int TicksUntilSilent(SstStateMachine& machine, int limit)
    {
        for (int tick = 1; tick <= limit; ++tick) {
            RunBlocks(machine, 1);
            if (machine.GetLevel() == 0)
                return tick;
        }
        return -1;
    }

    Context mContext;
    RecordingTransitionList* mList = nullptr;
};

// At rest the step is not zero: it is 1 at full level and -1 at silence.
TEST_F(SstStateMachineTest, ConstructionStartsActiveAtFullLevelOrInactiveSilent)
{
    TestMachine active(true, &mContext);
    EXPECT_EQ(active.GetState(), SstStateMachine::Active);
    EXPECT_EQ(active.GetLevel(), kFull);
    EXPECT_EQ(active.GetLevelStep(), 1);
    EXPECT_FLOAT_EQ(active.GetGain(), 1.0f);

    TestMachine inactive(false, &mContext);
    EXPECT_EQ(inactive.GetState(), SstStateMachine::Inactive);
    EXPECT_EQ(inactive.GetLevel(), 0);
    EXPECT_EQ(inactive.GetLevelStep(), -1);
    EXPECT_FALSE(inactive.IsRestartPending());
    EXPECT_FALSE(inactive.IsKilled());
}

TEST_F(SstStateMachineTest, ReleaseGoesByWhatStillHoldsTheNotes)
{
    // Keys still down win over everything else, so both rows with released false end in
    // ReleasedHeld whether or not a note has started. The level is still full in each row because
    // BeginRelease only sets the step; the first change comes with a tick.
    const struct {
        const char* name;
        bool released;
        bool startedNotes;
        State state;
        std::int32_t step;
    } cases[] = {
        {"released, no note started: quick fade", true, false, SstStateMachine::FadingOut, -(kFull / 23)},
        {"released with notes: hold", true, true, SstStateMachine::Holding, 1},
        {"keys still down", false, true, SstStateMachine::ReleasedHeld, 1},
        {"keys down, no note started", false, false, SstStateMachine::ReleasedHeld, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine machine(true, &mContext);
        machine.released = c.released;
        machine.startedNotes = c.startedNotes;
        machine.BeginRelease();
        EXPECT_EQ(machine.GetState(), c.state);
        EXPECT_EQ(machine.GetLevel(), kFull);
        EXPECT_EQ(machine.GetLevelStep(), c.step);
        EXPECT_TRUE(mList->IsListed(machine));
        if (c.state == SstStateMachine::Holding) {
            EXPECT_EQ(machine.GetHoldBlocksLeft(), mList->holdBlocks);
        }
    }
}

TEST_F(SstStateMachineTest, BeginReleaseOnlyActsOnAnActiveMachine)
{
    TestMachine machine(false, &mContext);
    machine.BeginRelease();
    EXPECT_EQ(machine.GetState(), SstStateMachine::Inactive);
    EXPECT_FALSE(mList->IsListed(machine));

    TestMachine held(true, &mContext);
    held.released = false;
    held.BeginRelease();
    // The flag now says the keys are up, which would allow a hold from Active. The state stays
    // ReleasedHeld all the same, because leaving it takes an explicit StartHold.
    held.released = true;
    held.BeginRelease();  // ReleasedHeld: nothing
    EXPECT_EQ(held.GetState(), SstStateMachine::ReleasedHeld);
    held.StartHold();
    EXPECT_EQ(held.GetState(), SstStateMachine::Holding);
    EXPECT_EQ(held.GetHoldBlocksLeft(), mList->holdBlocks);
}

// Each kind of fade from full level: silent after exactly its length, and
// Finished two blocks after that, so that the audio threads stop using it.
TEST_F(SstStateMachineTest, EachFadeEndsOnTimeAndFinishesTwoBlocksLater)
{
    // The lambdas capture nothing, so they convert to plain function pointers. Only the forced
    // release leaves a restart pending, and only the kill sets the killed flag.
    const struct {
        const char* name;
        void (*start)(TestMachine&);
        int blocks;
        bool restartPending;
        bool killed;
    } cases[] = {
        {"quick fade (no note started)", [](TestMachine& m) { m.startedNotes = false; m.BeginRelease(); }, 23, false,
         false},
        {"forced release", [](TestMachine& m) { m.ForceRelease(); }, 18, true, false},
        {"kill", [](TestMachine& m) { m.Kill(); }, 1, false, true},
        {"plain fade", [](TestMachine& m) { m.BeginFadeOut(500); }, 500, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine machine(true, &mContext);
        c.start(machine);
        EXPECT_EQ(machine.GetState(), SstStateMachine::FadingOut);
        // The step is the full level divided by the length: a kill takes the whole level in one
        // block, while the 500-block fade takes a five-hundredth of it in each.
        EXPECT_EQ(machine.GetLevelStep(), -(kFull / c.blocks));
        EXPECT_EQ(machine.IsRestartPending(), c.restartPending);
        EXPECT_EQ(machine.IsKilled(), c.killed);
        EXPECT_EQ(TicksUntilSilent(machine, 1000), c.blocks);
        // Silence alone doesn't end the fade: the state remains FadingOut at level 0 until two
        // more ticks have passed. For the kill that makes three ticks in all, one to fall silent
        // and two to finish.
        EXPECT_EQ(machine.GetState(), SstStateMachine::FadingOut);
        EXPECT_EQ(TicksUntilFinished(machine, 10), 2);
        EXPECT_FALSE(mList->IsListed(machine));
    }
}

TEST_F(SstStateMachineTest, HoldThenFadeOverFiveHundredBlocks)
{
    mList->holdBlocks = 30;
    TestMachine machine(true, &mContext);
    machine.BeginRelease();
    ASSERT_EQ(machine.GetState(), SstStateMachine::Holding);
    // All 30 ticks are spent at full level, so the state changes on tick 31 and not on tick 30.
    RunBlocks(machine, 30);
    EXPECT_EQ(machine.GetState(), SstStateMachine::Holding);
    EXPECT_EQ(machine.GetLevel(), kFull);
    // The tick after the hold ran out starts the fade and takes its first
    // step.
    RunBlocks(machine, 1);
    EXPECT_EQ(machine.GetState(), SstStateMachine::FadingOut);
    EXPECT_EQ(machine.GetLevel(), kFull - kFull / 500);
    // One of the 500 steps was already taken by the tick that ended the hold, which leaves 499.
    EXPECT_EQ(TicksUntilSilent(machine, 1000), 499);
    EXPECT_EQ(TicksUntilFinished(machine, 10), 2);
}

TEST_F(SstStateMachineTest, HoldLastsTheSstHoldTimeThePlayerSet)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sst-hold-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    {
        // The inner scope ends the preferences before their folder is removed below, and also puts
        // an end to the installed context. The hold time outlives them because it is copied into
        // holdBlocks as a plain number.
        Context::ScopedInstall install(&mContext);
        SystemPreferences::Options options;
        options.file = root / SystemPreferences::kFileName;
        // Ten minutes, far longer than the test runs, so neither delayed action comes due while
        // the value is being read.
        options.writeDelayMs = 600000;
        options.announceDelayMs = 600000;
        SystemPreferences preferences(options);
        // "SST Hold Time" counts half seconds: 3 is 1.5 s, 1125 blocks of 64
        // frames at 48 kHz.
        preferences.FindChildByName("SST Hold Time")->SetValue(ParameterValue(std::int32_t{3}), Object::DIRECT);
        mList->holdBlocks = preferences.GetSstHoldTimeBlocks();
    }
    std::filesystem::remove_all(root);
    const int blocksPerSecond = 48000 / 64;
    // 750 blocks make a second, so 3 half seconds are 3 * 750 / 2 = 1125. Multiplying before
    // dividing keeps the integer result exact.
    ASSERT_EQ(mList->holdBlocks, 3 * blocksPerSecond / 2);

    TestMachine machine(true, &mContext);
    machine.BeginRelease();
    RunBlocks(machine, mList->holdBlocks);
    EXPECT_EQ(machine.GetState(), SstStateMachine::Holding);
    EXPECT_EQ(machine.GetLevel(), kFull);
    RunBlocks(machine, 1);
    EXPECT_EQ(machine.GetState(), SstStateMachine::FadingOut);
}

// A fade normally reaches silence on a tick. Here there is nothing left to fade, so the finish has
// to be timed from the start of the fade instead.
TEST_F(SstStateMachineTest, AMachineSilentWhenItsFadeStartsFinishesTwoBlocksLater)
{
    TestMachine machine(true, &mContext);
    machine.Kill();
    RunBlocks(machine, 1);
    ASSERT_EQ(machine.GetLevel(), 0);
    machine.Reactivate();  // fades in from silence
    ASSERT_EQ(machine.GetState(), SstStateMachine::Active);
    ASSERT_EQ(machine.GetLevel(), 0);

    const std::uint32_t start = mContext.GetBlockCount();
    machine.BeginFadeOut(SstStateMachine::kQuickFadeBlocks);
    EXPECT_EQ(machine.GetLevelStep(), -1);
    // Ticks at block counts start and start + 1 leave the machine fading; the third, at start + 2,
    // is past the stamp and finishes it.
    EXPECT_EQ(machine.GetFinishStamp(), start + 1);
    RunBlocks(machine, 2);
    EXPECT_EQ(machine.GetState(), SstStateMachine::FadingOut);
    RunBlocks(machine, 1);
    EXPECT_EQ(machine.GetState(), SstStateMachine::Finished);
}

// Of two overlapping fades the shorter length wins, whichever came first: 500 then 18 and 18 then
// 500 both end with a step of kFull / 18.
TEST_F(SstStateMachineTest, ARunningFadeOnlyEverGetsSteeper)
{
    const struct {
        const char* name;
        int first;
        int second;
        int steepest;
    } cases[] = {
        {"hold fade, then forced release", 500, 18, 18},
        {"forced release, then hold fade", 18, 500, 18},
        {"kill, then forced release", 1, 18, 1},
        {"same length twice", 23, 23, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine machine(true, &mContext);
        machine.BeginFadeOut(c.first);
        machine.BeginFadeOut(c.second);
        EXPECT_EQ(machine.GetLevelStep(), -(kFull / c.steepest));
    }

    TestMachine killed(true, &mContext);
    killed.Kill();
    // The later forced release can't slow the kill down or clear its flag, but it still adds its
    // own pending restart.
    killed.ForceRelease();
    EXPECT_EQ(killed.GetLevelStep(), -kFull);
    EXPECT_TRUE(killed.IsKilled());
    EXPECT_TRUE(killed.IsRestartPending());
}

TEST_F(SstStateMachineTest, ReactivationFadesBackInWhileAnInactiveMachineJumpsToFullLevel)
{
    TestMachine fading(true, &mContext);
    fading.BeginFadeOut(500);
    RunBlocks(fading, 250);
    const std::int32_t level = fading.GetLevel();
    ASSERT_GT(level, 0);
    ASSERT_LT(level, kFull);
    // Listed by hand so that the check after Reactivate shows a removal, whether or not
    // BeginFadeOut listed the machine itself.
    mList->AddToTransitionList(fading);

    fading.Reactivate();
    EXPECT_EQ(fading.GetState(), SstStateMachine::Active);
    EXPECT_FALSE(mList->IsListed(fading));
    EXPECT_EQ(fading.GetLevel(), level);
    // The way back up covers only the missing part of the level in 75 steps, so it starts without
    // a jump from wherever the fade had got to.
    const std::int32_t step = (kFull - level) / 75;
    EXPECT_EQ(fading.GetLevelStep(), step);
    RunBlocks(fading, 1);
    EXPECT_EQ(fading.GetLevel(), level + step);
    RunBlocks(fading, 74);
    // The division drops a remainder, so 75 steps stop just short of full level. One more tick
    // closes the gap, and the level then stays there instead of overshooting.
    EXPECT_LT(fading.GetLevel(), kFull);
    RunBlocks(fading, 1);
    EXPECT_EQ(fading.GetLevel(), kFull);
    RunBlocks(fading, 5);
    EXPECT_EQ(fading.GetLevel(), kFull);

    TestMachine inactive(false, &mContext);
    // Unlike a fading or finished machine, an inactive one gets full level at once, with no fade
    // in.
    inactive.SetActive(true);
    EXPECT_EQ(inactive.GetState(), SstStateMachine::Active);
    EXPECT_EQ(inactive.GetLevel(), kFull);
    EXPECT_EQ(inactive.GetLevelStep(), 1);

    // A held or holding sound comes back at the level it has.
    TestMachine held(true, &mContext);
    held.released = false;
    held.BeginRelease();
    held.Reactivate();
    EXPECT_EQ(held.GetState(), SstStateMachine::Active);
    EXPECT_EQ(held.GetLevel(), kFull);
    EXPECT_FALSE(mList->IsListed(held));

    // A finished sound fades in from silence.
    TestMachine finished(true, &mContext);
    finished.Kill();
    // One tick for the kill to reach silence, then the two blocks before Finished.
    ASSERT_EQ(TicksUntilFinished(finished, 10), 3);
    finished.SetActive(true);
    EXPECT_EQ(finished.GetState(), SstStateMachine::Active);
    EXPECT_EQ(finished.GetLevel(), 0);
    EXPECT_EQ(finished.GetLevelStep(), kFull / 75);
    // Coming back also clears the killed flag, so the earlier kill leaves no trace on the reused
    // machine.
    EXPECT_FALSE(finished.IsKilled());
}

TEST_F(SstStateMachineTest, ForcedReleaseKillFinishAndResetByState)
{
    // Each row brings a new active machine into one state, and the three blocks below each prepare
    // their own, since every call under test changes the state it starts from.
    const struct {
        const char* name;
        void (*prepare)(TestMachine&);
        State state;
    } states[] = {
        {"Inactive", [](TestMachine& m) { m.SetActive(false); }, SstStateMachine::Inactive},
        {"Active", [](TestMachine&) {}, SstStateMachine::Active},
        {"ReleasedHeld", [](TestMachine& m) { m.released = false; m.BeginRelease(); }, SstStateMachine::ReleasedHeld},
        {"Holding", [](TestMachine& m) { m.BeginRelease(); }, SstStateMachine::Holding},
        {"FadingOut", [](TestMachine& m) { m.startedNotes = false; m.BeginRelease(); }, SstStateMachine::FadingOut},
        {"Finished", [](TestMachine& m) { m.Finish(); }, SstStateMachine::Finished},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        // Inactive and Finished machines have nothing left to fade, so ForceRelease and Kill must
        // leave their state, flags and listing alone.
        const bool sounding = s.state != SstStateMachine::Inactive && s.state != SstStateMachine::Finished;
        {
            TestMachine machine(true, &mContext);
            s.prepare(machine);
            ASSERT_EQ(machine.GetState(), s.state);
            machine.ForceRelease();
            EXPECT_EQ(machine.GetState(), sounding ? SstStateMachine::FadingOut : s.state);
            EXPECT_EQ(machine.IsRestartPending(), sounding);
            EXPECT_EQ(mList->IsListed(machine), sounding);
        }
        {
            TestMachine machine(true, &mContext);
            s.prepare(machine);
            machine.Kill();
            EXPECT_EQ(machine.GetState(), sounding ? SstStateMachine::FadingOut : s.state);
            EXPECT_EQ(machine.IsKilled(), sounding);
            // This holds for rows whose preparation had listed the machine too: a kill takes it
            // off the list, whereas a forced release keeps it or puts it there.
            EXPECT_FALSE(mList->IsListed(machine));
        }
        {
            TestMachine machine(true, &mContext);
            s.prepare(machine);
            machine.Reset();
            EXPECT_EQ(machine.GetState(), SstStateMachine::Inactive);
            EXPECT_EQ(machine.GetLevel(), 0);
            EXPECT_EQ(machine.GetLevelStep(), -1);
            EXPECT_FALSE(machine.IsRestartPending());
            EXPECT_FALSE(mList->IsListed(machine));
        }
    }
    // Every machine is gone by now. An entry left behind would dangle, and could match a later
    // machine built at the same address.
    EXPECT_TRUE(mList->listed.empty());
}

TEST_F(SstStateMachineTest, WithoutAListOrAContextNothingIsKept)
{
    // A context that has no transition list adopted: the hold then falls back to the default
    // length, 5 * 750 = 3750 blocks or five seconds. It is declared before the machine so that it
    // outlives it.
    Context bare;
    TestMachine listless(true, &bare);
    listless.BeginRelease();
    EXPECT_EQ(listless.GetState(), SstStateMachine::Holding);
    EXPECT_EQ(listless.GetHoldBlocksLeft(), SstStateMachine::kDefaultHoldTimeBlocks);
    EXPECT_EQ(SstStateMachine::kDefaultHoldTimeBlocks, 5 * 750);

    TestMachine contextless(true, nullptr);
    contextless.ForceRelease();
    // Ticked directly, as this machine has no context whose block count could matter. The 18-block
    // fade still reaches silence on time, because the level moves by ticks alone.
    for (int i = 0; i < 18; ++i)
        contextless.Tick();
    EXPECT_EQ(contextless.GetLevel(), 0);
    EXPECT_TRUE(mList->listed.empty());
}

TEST_F(SstStateMachineTest, DestroyingAListedMachineTakesItOffTheList)
{
    {
        // The inner scope destroys the machine while the list is still alive, so the check after
        // it sees what the destructor did.
        TestMachine machine(true, &mContext);
        machine.BeginRelease();
        ASSERT_TRUE(mList->IsListed(machine));
    }
    EXPECT_TRUE(mList->listed.empty());
}

} // namespace SstStateMachineTests
} // namespace Quorvane
