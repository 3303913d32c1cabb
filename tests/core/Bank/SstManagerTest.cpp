/*
 * Checks how the manager swaps performances across its two sounding slots, and how it takes
 * resources back from sounds that are on their way out. A change is normally queued and installed
 * by a later timer tick, while the performance it replaces moves from state to state as blocks
 * run, until another tick clears its slot. The tests therefore drive two separate clocks by hand,
 * the timer step and the block passes, and the order in which they do so decides what is observed.
 * Whether notes are still held comes from a stub track entry, and resource holdings come from a
 * stub machine, so no real voice has to play. A second fixture repeats the hand-over with
 * performances owned by a pool, where letting go of the last reference matters.
 */
#include "Bank/SstManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bank/DynamicTrack.h"
#include "Bank/Performance.h"
#include "Bank/PerformancePool.h"
#include "Bank/PerformanceTrackList.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/ParameterValue.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Mixer/Mixer.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace {

constexpr std::int32_t kFull = SstStateMachine::kFullLevel;

// Reads the count through the PoolObject base. Most checks compare it with an earlier reading, so
// that they show one holder coming or going.
int References(const Performance& performance)
{
    return static_cast<const PoolObject&>(performance).GetReferenceCount();
}

// The tracks of a performance as seen from its sounding side: one answer for
// all of them, whether their notes are still held.
class HeldNotesTrackEntry : public Performance::TrackEntry {
public:
    // No track data is made here and Activate passes back what it is given, so activating through
    // this entry creates nothing that would later need pruning.
    SoundingTrackData* PrepareActivation(DynamicTrack&) override { return nullptr; }
    SoundingTrackData* Activate(DynamicTrack&, SoundingTrackData* data, int) override { return data; }
    void Deactivate(DynamicTrack&, TrackDataList&) override {}
    bool IsActive(DynamicTrack&) override { return false; }
    void HandleMidiMessage(DynamicTrack&, const MidiMessageContext&, const MidiMessage&) override {}
    void ReleaseAllNotes(DynamicTrack&, bool) override {}
    // This and HasActiveVoices are opposite answers from one flag: key up means released and
    // silent at the same moment, with no release tail in between.
    bool IsReleased(DynamicTrack&) override { return !keyDown; }
    bool HasActiveVoices(DynamicTrack&) override { return keyDown; }
    void StopAllVoices(DynamicTrack&) override {}
    int StealVoices(DynamicTrack&, const VoiceStealRequest&) override { return 0; }
    SstHeldCosts GetHeldCosts(DynamicTrack&) override { return {}; }
    int GetHeldTrackSlots(DynamicTrack&) override { return 0; }
    int GetHeldEffectSlots(DynamicTrack&) override { return 0; }
    int GetHeldPatchSlots(DynamicTrack&) override { return 0; }
    void LatchChannelValues(DynamicTrack&) override {}
    void ProcessSubRate(DynamicTrack&) override {}
    void ProcessMixer(DynamicTrack&) override {}
    void ResetChannelValues(DynamicTrack&) override {}
    void PruneDeadTrackData(DynamicTrack&) override {}

    // Tests flip this between blocks. The state machine finds out when it next asks, so a change
    // shows up in a following block and not at the assignment.
    bool keyDown = false;
};

// A sound in transition holding what the test gives it.
class HoldingMachine : public SstStateMachine {
public:
    // The two amounts are only reported, never allocated: a machine made with one track slot has
    // not taken a channel from the mixer.
    HoldingMachine(Context& context, int trackSlots, int mixerCost)
        : SstStateMachine(true, &context), mTrackSlots(trackSlots), mMixerCost(mixerCost)
    {
    }
    SstHeldCosts GetHeldCosts() const override
    {
        // Only the mixer part is set; the other costs keep the defaults of the struct.
        SstHeldCosts costs;
        costs.mixer = mMixerCost;
        return costs;
    }
    int GetHeldTrackSlots() const override { return mTrackSlots; }
    int GetHeldEffectSlots() const override { return 0; }
    int GetHeldPatchSlots() const override { return 0; }
    bool IsReleased() const override { return released; }
    // Says that notes were played, because a sound let go without any note skips the hold and
    // fades at once, as the failed-load test shows for a performance.
    bool HasStartedNotes() const override { return true; }
    // Gives 2 whatever is asked, which makes the number of machines a request reaches easy to work
    // out: a request for 4 needs two of them.
    int StealVoices(const VoiceStealRequest&) override { return 2; }

    // When false, BeginRelease leaves the machine in ReleasedHeld, as with a key still down.
    bool released = true;

private:
    const int mTrackSlots;
    const int mMixerCost;
};

// An engine context with its mixer and a manager whose timer the tests run
// by hand; the fifo is bypassed, so execute-and-wait runs at once. Blocks
// are run as the sub-rate pass runs them.
class SstManagerTest : public testing::Test {
protected:
    // With no timer running, a queued change stays queued until a test calls RunTimerStep, so the
    // states in between can be checked without a race.
    SstManagerTest()
    {
        Mixer::Install(mContext);
        SstManager::Options options;
        options.startTimer = false;
        mManager = &SstManager::Install(mContext, options);
    }

    // The order matters. The context, and the manager in it, outlives the performances, so the
    // manager has to let go of them first. The entries are declared after mPerformances and are
    // destroyed before it, so each performance must drop its entry pointer here or it would be
    // left with a dangling one.
    ~SstManagerTest() override
    {
        mManager->ShutdownPerformances();
        for (auto& performance : mPerformances)
            performance->SetTrackEntry(nullptr);
    }

    // A loaded performance with one track whose notes `entry` answers for.
    Performance& MakePerformance(HeldNotesTrackEntry& entry)
    {
        auto performance = std::make_unique<Performance>();
        // The return value is the number of tracks made. DealTracks' test later adds two more to
        // reach three.
        EXPECT_EQ(performance->GetTracks().CreateChildObject(-1, 1, Object::DIRECT), 1);
        performance->SetTrackEntry(&entry);
        performance->SetLoadStatus(PoolObject::LOADED);
        // The fixture owns the performance. The returned reference stays good when the vector
        // grows, since only the unique_ptr moves and not the object.
        mPerformances.push_back(std::move(performance));
        return *mPerformances.back();
    }

    // The change and the timer tick that installs it.
    void Select(Performance& performance)
    {
        mManager->ChangeCurrentPerformance(&performance);
        mManager->RunTimerStep();
    }

    // The count advances after both passes, so they see the same block number. No timer step is
    // run here: a performance that finishes stays in its slot until a test ticks the timer.
    void RunBlocks(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            mManager->ProcessPreSubRate();
            mManager->ProcessSubRate();
            mContext.GetSubrateBlockCount().Advance();
        }
    }

    // Blocks until `performance` is Finished (-1 beyond `limit`).
    int BlocksUntilFinished(Performance& performance, int limit)
    {
        // The state is looked at after a block has run, so the smallest answer is 1. The limit
        // keeps a performance that never finishes from hanging the test.
        for (int block = 1; block <= limit; ++block) {
            RunBlocks(1);
            if (performance.GetState() == SstStateMachine::Finished)
                return block;
        }
        return -1;
    }

    // Declared first so that it is destroyed last: mInstall points at it, and it owns the manager
    // that mManager merely borrows.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SstManager* mManager = nullptr;
    std::vector<std::unique_ptr<Performance>> mPerformances;
    HeldNotesTrackEntry mEntryA;
    HeldNotesTrackEntry mEntryB;
    HeldNotesTrackEntry mEntryC;
};

// The second Install passes no options and must hand back the manager already there, not replace
// it. The two lookups by interface show that other code can reach the same object without knowing
// its concrete type.
TEST_F(SstManagerTest, IsTheContextsTransitionListAndPcmUser)
{
    EXPECT_EQ(SstManager::Find(mContext), mManager);
    EXPECT_EQ(&SstManager::Install(mContext), mManager);
    EXPECT_EQ(mContext.GetComponent<SstTransitionList>(), mManager);
    EXPECT_EQ(mContext.GetComponent<SoundingPcmUsers>(), mManager);
    EXPECT_NE(mManager->GetSlotOutputState(0), nullptr);
    EXPECT_NE(mManager->GetSlotOutputState(1), nullptr);
    EXPECT_EQ(mManager->GetSstHoldTimeBlocks(), SstStateMachine::kDefaultHoldTimeBlocks);
}

TEST_F(SstManagerTest, ChooseSlotPrefersAnEmptySlotThenTheOneWhoseNotesAreReleased)
{
    struct Case {
        bool fillSlot0;
        bool fillSlot1;
        int currentSlot;
        bool slot0Held;
        bool slot1Held;
        int expected;
    };
    // The rows follow the order of the rule. An empty slot wins whatever is held; with both full,
    // a slot whose notes are released wins over a held one; if both are alike, the slot that is
    // not current is taken, so the current sound is the last to be disturbed.
    const Case cases[] = {
        {false, false, 0, false, false, 0},  // nothing sounds
        {true, false, 0, true, false, 1},    // slot 1 empty
        {false, true, 1, false, true, 0},    // slot 0 empty
        {true, true, 0, false, false, 1},    // both released: the other one
        {true, true, 0, false, true, 0},     // only the current one released
        {true, true, 1, true, false, 1},     // only the current one released
        {true, true, 0, true, false, 1},     // only the other one released
        {true, true, 0, true, true, 1},      // both held: the other one
        {true, true, 1, true, true, 0},      // both held: the other one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slots " << c.fillSlot0 << c.fillSlot1 << " current " << c.currentSlot
                                        << " held " << c.slot0Held << c.slot1Held);
        HeldNotesTrackEntry entry0;
        HeldNotesTrackEntry entry1;
        Performance& first = MakePerformance(entry0);
        Performance& second = MakePerformance(entry1);
        if (c.fillSlot0) {
            SoundingPerformancePointer pointer(&first);
            // Installs straight into the given slot, without the queue or a timer tick, so each
            // case can build its own layout.
            mManager->CompletePerformanceChange(pointer, 0);
        }
        if (c.fillSlot1) {
            SoundingPerformancePointer pointer(&second);
            mManager->CompletePerformanceChange(pointer, 1);
        }
        SoundingPerformancePointer none;
        mManager->CompletePerformanceChange(none, c.currentSlot);  // a null pointer changes nothing
        // With both slots filled, slot 1 was completed last, while several rows want slot 0
        // current. ChooseSlot reads the current slot, so it has to be right before the question is
        // asked.
        if (mManager->GetCurrentSlot() != c.currentSlot) {
            // Make the wanted slot current by reselecting its performance.
            mManager->ChangeCurrentPerformance(c.currentSlot == 0 ? &first : &second);
        }
        ASSERT_EQ(mManager->GetCurrentSlot(), c.currentSlot);
        // Set only now, so that the installs and the reselection above ran with both entries
        // released and could not be swayed by the row's held flags.
        entry0.keyDown = c.slot0Held;
        entry1.keyDown = c.slot1Held;
        EXPECT_EQ(mManager->ChooseSlot(), c.expected);
        // Both slots must be empty again for the next row. The entries are locals of this pass
        // while the performances live on in the fixture, so the pointers to them are dropped
        // before the scope ends.
        mManager->ClearSoundingSlot(0, true);
        mManager->ClearSoundingSlot(1, true);
        first.SetTrackEntry(nullptr);
        second.SetTrackEntry(nullptr);
    }
}

// Follows one performance through its whole departure: ReleasedHeld, Holding, FadingOut, Finished
// and, after a timer tick, Inactive. The block counts show which step each stretch of time belongs
// to.
TEST_F(SstManagerTest, APerformanceChangeWhileAKeyIsHeldRingsUntilReleaseThenHoldsFadesAndLeaves)
{
    // The process id keeps test processes that run side by side out of each other's directory.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sst-manager-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    SystemPreferences::Options options;
    options.file = root / SystemPreferences::kFileName;
    // Ten minutes for both delays, so that neither the write nor the announcement comes due while
    // the test runs.
    options.writeDelayMs = 600000;
    options.announceDelayMs = 600000;
    auto preferences = std::make_unique<SystemPreferences>(options);
    // "SST Hold Time" counts half seconds: 2 is 1 s, 750 blocks.
    preferences->FindChildByName("SST Hold Time")->SetValue(ParameterValue(std::int32_t{2}), Object::DIRECT);
    mManager->SetSystemPreferences(preferences.get());
    const int holdBlocks = mManager->GetSstHoldTimeBlocks();
    ASSERT_EQ(holdBlocks, 750);

    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    Select(a);
    ASSERT_EQ(mManager->GetCurrentPerformance(), &a);
    ASSERT_EQ(a.GetState(), SstStateMachine::Active);
    // Taken while the slot holds its reference; once the performance has left, the count must be
    // exactly one lower.
    const int referencesWhileSounding = References(a);
    // Both lines are needed. Without note activity the release would go directly to FadingOut, and
    // without the key down it would go to Holding.
    a.SetNoteActivity(true);
    mEntryA.keyDown = true;

    Select(b);
    EXPECT_EQ(mManager->GetCurrentPerformance(), &b);
    EXPECT_EQ(mManager->GetCurrentSlot(), 1);
    EXPECT_EQ(mManager->GetSoundingPerformance(0), &a);
    EXPECT_EQ(b.GetState(), SstStateMachine::Active);
    EXPECT_EQ(a.GetState(), SstStateMachine::ReleasedHeld);
    EXPECT_TRUE(mManager->IsInTransitionList(a));

    // Well over twice the 750 blocks of the hold, which shows that the hold time does not run
    // while the key is down.
    RunBlocks(2000);
    EXPECT_EQ(a.GetState(), SstStateMachine::ReleasedHeld);
    EXPECT_EQ(a.GetLevel(), kFull);

    // The hold starts in the block that sees the key up and lasts the set
    // time, at full level.
    mEntryA.keyDown = false;
    // Counting from the key-up, block 1 enters Holding, block 750 (1 + 749) is still in it, and
    // block 751 starts the fade. The hold thus covers exactly 750 blocks.
    RunBlocks(1);
    EXPECT_EQ(a.GetState(), SstStateMachine::Holding);
    RunBlocks(holdBlocks - 1);
    EXPECT_EQ(a.GetState(), SstStateMachine::Holding);
    EXPECT_EQ(a.GetLevel(), kFull);
    RunBlocks(1);
    EXPECT_EQ(a.GetState(), SstStateMachine::FadingOut);
    const int fadeBlocks = BlocksUntilFinished(a, 1000);
    // The block that entered FadingOut ran before the counting began, so the count may be one
    // below the nominal length. The upper bound leaves a few blocks for the steps at the end.
    EXPECT_GE(fadeBlocks, SstStateMachine::kHoldFadeBlocks - 1);
    EXPECT_LE(fadeBlocks, SstStateMachine::kHoldFadeBlocks + 3);
    EXPECT_FALSE(mManager->IsInTransitionList(a));

    // The timer lets the finished one go; the new one sounds on.
    mManager->RunTimerStep();
    // Finished alone does not empty the slot. The tick does that, drops the slot's reference and
    // returns the state to Inactive.
    EXPECT_EQ(mManager->GetSoundingPerformance(0), nullptr);
    EXPECT_EQ(a.GetState(), SstStateMachine::Inactive);
    EXPECT_EQ(References(a), referencesWhileSounding - 1);
    EXPECT_EQ(mManager->GetCurrentPerformance(), &b);
    EXPECT_EQ(b.GetState(), SstStateMachine::Active);

    // The manager was given a raw pointer and lives longer than the preferences, so it is cleared
    // first. The directory goes last, after the object whose file lies in it.
    mManager->SetSystemPreferences(nullptr);
    preferences.reset();
    std::filesystem::remove_all(root);
}

// The call must settle at once, without a timer tick: nothing is queued, nothing enters the
// transition list and no second reference is taken.
TEST_F(SstManagerTest, ReselectingTheCurrentPerformanceKeepsItSounding)
{
    Performance& a = MakePerformance(mEntryA);
    Select(a);
    a.SetNoteActivity(true);
    RunBlocks(3);
    const int references = References(a);

    mManager->ChangeCurrentPerformance(&a);
    EXPECT_EQ(a.GetState(), SstStateMachine::Active);
    EXPECT_EQ(a.GetLevel(), kFull);
    EXPECT_EQ(mManager->GetCurrentSlot(), 0);
    EXPECT_EQ(mManager->GetPendingPerformance(), nullptr);
    EXPECT_FALSE(mManager->IsInTransitionList(a));
    EXPECT_EQ(References(a), references);
    // Enough blocks for a release started by mistake to show itself as a change of state.
    RunBlocks(100);
    EXPECT_EQ(a.GetState(), SstStateMachine::Active);
}

// Two ways back for a sound that was replaced. One whose key is still down simply becomes current
// again within the call. One already in its hold is faded out and started anew, which takes the
// fade plus two timer ticks.
TEST_F(SstManagerTest, ReselectingARingingPerformanceBringsItBackOrQueuesAFreshCopy)
{
    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    Select(a);
    a.SetNoteActivity(true);
    mEntryA.keyDown = true;
    Select(b);
    b.SetNoteActivity(true);
    ASSERT_EQ(a.GetState(), SstStateMachine::ReleasedHeld);

    // Still held: back at its level, current again, no reload.
    mManager->ChangeCurrentPerformance(&a);
    EXPECT_EQ(a.GetState(), SstStateMachine::Active);
    EXPECT_EQ(a.GetLevel(), kFull);
    EXPECT_EQ(mManager->GetCurrentSlot(), 0);
    EXPECT_EQ(mManager->GetPendingPerformance(), nullptr);
    EXPECT_FALSE(mManager->IsInTransitionList(a));
    EXPECT_EQ(b.GetState(), SstStateMachine::Holding);  // let go in turn (no key held, notes played)

    // Holding: pushed out over 18 blocks, a fresh activation queued into its
    // own slot once it has gone.
    RunBlocks(1);
    mManager->ChangeCurrentPerformance(&b);
    EXPECT_EQ(b.GetState(), SstStateMachine::FadingOut);
    // The flag marks that the same object is both leaving and waiting: it fades out in slot 1 and
    // is queued for slot 1. It clears once the fresh activation is in.
    EXPECT_TRUE(b.IsRestartPending());
    EXPECT_EQ(mManager->GetPendingPerformance(), &b);
    EXPECT_EQ(mManager->GetPendingSlot(), 1);
    mManager->RunTimerStep();
    EXPECT_EQ(mManager->GetPendingPerformance(), &b);  // its slot is still taken
    // The limit of 40 is a loose bound on the 18-block fade; the point here is that it ends at
    // all.
    EXPECT_NE(BlocksUntilFinished(b, 40), -1);
    mManager->RunTimerStep();  // clears slot 1 ...
    mManager->RunTimerStep();  // ... then installs the fresh activation
    EXPECT_EQ(mManager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(mManager->GetCurrentPerformance(), &b);
    EXPECT_EQ(mManager->GetCurrentSlot(), 1);
    EXPECT_EQ(b.GetState(), SstStateMachine::Active);
    EXPECT_EQ(b.GetLevel(), kFull);
    EXPECT_FALSE(b.IsRestartPending());
}

// Slot 0 holds a and slot 1 holds b, which is current and has a key down. The released slot is
// chosen, so c is queued for slot 0, and b keeps ringing in slot 1 throughout.
TEST_F(SstManagerTest, WithBothSlotsBusyTheNewPerformanceWaitsForItsSlotToEmpty)
{
    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    Performance& c = MakePerformance(mEntryC);
    Select(a);
    Select(b);
    // Set after b is installed and before c is chosen: this is what turns b's release into
    // ReleasedHeld and steers the choice to slot 0.
    mEntryB.keyDown = true;
    b.SetNoteActivity(true);
    // Slot 0's performance (not current) holds no notes: it is pushed out.
    mManager->ChangeCurrentPerformance(&c);
    EXPECT_EQ(mManager->GetPendingPerformance(), &c);
    EXPECT_EQ(mManager->GetPendingSlot(), 0);
    EXPECT_EQ(a.GetState(), SstStateMachine::FadingOut);
    EXPECT_EQ(b.GetState(), SstStateMachine::ReleasedHeld);
    const int blocks = BlocksUntilFinished(a, 40);
    // No block has run since the fade began, so the full length must be counted, unlike the hold
    // fade above where one block was already spent.
    EXPECT_GE(blocks, SstStateMachine::kForcedReleaseFadeBlocks);
    EXPECT_LE(blocks, SstStateMachine::kForcedReleaseFadeBlocks + 3);
    // One tick empties slot 0 and the next one installs c; a single tick would leave c pending.
    mManager->RunTimerStep();
    mManager->RunTimerStep();
    EXPECT_EQ(mManager->GetSoundingPerformance(0), &c);
    EXPECT_EQ(mManager->GetCurrentPerformance(), &c);
    EXPECT_EQ(b.GetState(), SstStateMachine::ReleasedHeld);
}

// The old performance is already fading when the load fails, so coming back means fading in again
// from a partial level. It must not wait for another change to be made.
TEST_F(SstManagerTest, APendingPerformanceThatFailsToLoadLeavesAndThePreviousOneComesBack)
{
    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    Select(a);
    b.SetLoadStatus(PoolObject::LOADING);
    mManager->ChangeCurrentPerformance(&b);
    // A tick with the load unfinished leaves the performance queued instead of dropping it.
    mManager->RunTimerStep();
    ASSERT_EQ(mManager->GetPendingPerformance(), &b);
    RunBlocks(5);
    ASSERT_EQ(a.GetState(), SstStateMachine::FadingOut);  // released with no note played
    const std::int32_t level = a.GetLevel();
    // Includes the reference the queue holds, which the failure must give back.
    const int references = References(b);

    b.SetLoadStatus(PoolObject::FAILED);
    // Captured around this one tick, so the count covers just what the failure prints: a single
    // line that begins with the error prefix.
    testing::internal::CaptureStderr();
    mManager->RunTimerStep();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(mManager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(References(b), references - 1);
    EXPECT_EQ(a.GetState(), SstStateMachine::Active);
    EXPECT_EQ(mManager->GetCurrentPerformance(), &a);
    RunBlocks(SstStateMachine::kFadeInBlocks + 1);
    // Together with the next check this proves that the level really had dropped during the five
    // blocks, and that the return was a climb and not a state that never changed.
    EXPECT_GT(a.GetLevel(), level);
    EXPECT_EQ(a.GetLevel(), kFull);

    // The next change is not held up.
    mManager->RunTimerStep();
    EXPECT_EQ(mManager->GetCurrentPerformance(), &a);
    EXPECT_EQ(a.GetState(), SstStateMachine::Active);
}

// All channels are allocated up front, so a request can be met only by killing sounds. The
// machines are listed in the order in which they were released, which makes machines[0] the
// oldest.
TEST_F(SstManagerTest, FreeFixedCostKillsTheOldestTransitioningSoundsUntilTheSlotsAreOnTheirWay)
{
    Mixer& mixer = *Mixer::Find(mContext);
    std::vector<std::unique_ptr<HoldingMachine>> machines;
    for (int i = 0; i < Mixer::kChannelCount; ++i)
        ASSERT_NE(mixer.AllocateChannel(), Mixer::kNoChannel);
    for (int i = 0; i < 3; ++i) {
        machines.push_back(std::make_unique<HoldingMachine>(mContext, 1, 0));
        machines.back()->BeginRelease();
    }
    ASSERT_EQ(mManager->GetTransitionCount(), 3u);
    ASSERT_EQ(mixer.GetChannelAllocator().GetFreeCount(), 0);

    // Every track slot is taken: one slot's worth is killed, the oldest.
    SstManager::FreedAmounts freed;
    {
        std::lock_guard<std::mutex> lock(mContext.GetActivationMutex());
        freed = mManager->FreeFixedCost(1, 0, 0);
    }
    EXPECT_EQ(freed.killed, 1);
    EXPECT_EQ(freed.trackSlots, 1);
    EXPECT_TRUE(machines[0]->IsKilled());
    EXPECT_FALSE(machines[1]->IsKilled());
    EXPECT_EQ(mManager->GetTransitionCount(), 2u);
    // A killed sound's slot is not free yet; it counts as pending release. The allocator can still
    // promise it, which is why one kill is enough for a request of one.
    EXPECT_EQ(mixer.GetChannelAllocator().GetPendingReleaseCount(), 1);
    EXPECT_TRUE(mixer.GetChannelAllocator().CanAllocateAfterRelease());

    // More than the list holds: everything goes, and the freeing stops.
    freed = mManager->FreeFixedCost(5, 0, 0);
    // Five are asked for but two machines remain, so two are killed and the call returns short of
    // the request. Pending releases add up to 1 + 2 = 3.
    EXPECT_EQ(freed.killed, 2);
    EXPECT_EQ(mManager->GetTransitionCount(), 0u);
    EXPECT_EQ(mixer.GetChannelAllocator().GetPendingReleaseCount(), 3);
    // False reports that the list was already empty.
    EXPECT_FALSE(mManager->KillAllTransitioning());
}

// Each machine yields 2 voices. A request for 4 is met by the two released sounds, 2 + 2, and the
// held one is spared. The second call then reaches the held one and returns 2, less than asked,
// and the third finds nothing left.
TEST_F(SstManagerTest, StealingTakesFromReleasedSoundsFirstAndThenFromAll)
{
    HoldingMachine held(mContext, 1, 0);
    held.released = false;
    HoldingMachine holding(mContext, 1, 0);
    HoldingMachine fading(mContext, 1, 0);
    held.BeginRelease();
    holding.BeginRelease();
    fading.BeginRelease();
    // Puts a sound that is already fading next to one that has just been let go, so that both
    // kinds are shown to count as released.
    fading.BeginFadeOut(100);
    ASSERT_EQ(held.GetState(), SstStateMachine::ReleasedHeld);
    ASSERT_EQ(mManager->GetTransitionCount(), 3u);

    const VoiceStealRequest request{4, nullptr};
    EXPECT_EQ(mManager->StealFromReleased(request), 4);
    EXPECT_TRUE(holding.IsKilled());
    EXPECT_TRUE(fading.IsKilled());
    EXPECT_FALSE(held.IsKilled());
    EXPECT_EQ(mManager->StealAndKillAll(request), 2);
    EXPECT_TRUE(held.IsKilled());
    EXPECT_EQ(mManager->GetTransitionCount(), 0u);
    EXPECT_EQ(mManager->StealAndKillAll(request), 0);
}

// With 8000 of 10000 in use, 4000 more is 2000 over the budget. Killing the oldest machine
// promises 3000 back, which covers it, so the second machine and its 5000 stay untouched.
TEST_F(SstManagerTest, AReservationThatDoesNotFitKillsSoundsHoldingMixerCost)
{
    SystemCost& cost = mContext.GetSystemCost();
    cost.SetBudgetSize(FixedCostKind::MIXER, 10000);
    bool pending = false;
    ASSERT_TRUE(cost.Reserve(FixedCostKind::MIXER, 8000, pending));
    cost.Commit(FixedCostKind::MIXER, 8000);
    HoldingMachine first(mContext, 0, 3000);
    HoldingMachine second(mContext, 0, 5000);
    first.BeginRelease();
    second.BeginRelease();

    ASSERT_TRUE(cost.Reserve(FixedCostKind::MIXER, 4000, pending));
    EXPECT_TRUE(pending);  // room only once the killed sound has ended
    EXPECT_TRUE(first.IsKilled());
    EXPECT_FALSE(second.IsKilled());
    EXPECT_EQ(cost.GetBudget(FixedCostKind::MIXER).pendingRelease, 3000u);
}

// Two machines more than the list can hold: they are counted as refused and the listed ones stay
// in place. Removing a listed one later lowers the count by one, as the refused machines do not
// move up into the gap.
TEST_F(SstManagerTest, TheListRefusesMachinesBeyondItsRoom)
{
    std::vector<std::unique_ptr<HoldingMachine>> machines;
    for (int i = 0; i < SstManager::kTransitionListCapacity + 2; ++i) {
        machines.push_back(std::make_unique<HoldingMachine>(mContext, 0, 0));
        machines.back()->BeginRelease();
    }
    EXPECT_EQ(mManager->GetTransitionCount(), static_cast<std::size_t>(SstManager::kTransitionListCapacity));
    EXPECT_EQ(mManager->GetRefusedTransitionCount(), 2);
    machines.front().reset();  // a machine that goes unlists itself
    EXPECT_EQ(mManager->GetTransitionCount(), static_cast<std::size_t>(SstManager::kTransitionListCapacity - 1));
    EXPECT_TRUE(mManager->KillAllTransitioning());
    EXPECT_EQ(mManager->GetTransitionCount(), 0u);
}

// Either function may be empty, and the other one still runs. The completion depends on the task
// succeeding, as the case with the exception shows.
TEST_F(SstManagerTest, SampleDataChangesTreatAnEmptyFunctionAsNothingToRun)
{
    Performance& a = MakePerformance(mEntryA);
    Select(a);
    int completions = 0;
    EXPECT_NO_THROW(mManager->DeactivatePcmRunTaskAndReactivate({}, {}));
    mManager->DeactivatePcmRunTaskAndReactivate({}, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    int tasks = 0;
    mManager->DeactivatePcmRunTaskAndReactivate([&] { ++tasks; }, {});
    EXPECT_EQ(tasks, 1);

    // A task that throws: the error reaches the caller, and the next change
    // runs as usual.
    EXPECT_THROW(
        mManager->DeactivatePcmRunTaskAndReactivate([] { throw std::runtime_error("bank"); }, [&] { ++completions; }),
        std::runtime_error);
    // Still 1: the completion handed in along with the throwing task was not called.
    EXPECT_EQ(completions, 1);
    mManager->DeactivatePcmRunTaskAndReactivate([&] { ++tasks; }, [&] { ++completions; });
    EXPECT_EQ(tasks, 2);
    EXPECT_EQ(completions, 2);
    // The performance sounds again after all these changes, including the one that threw.
    EXPECT_TRUE(mManager->IsPerformanceSounding());
}

// One performance is in a slot and one is queued, so both kinds of reference must be dropped, down
// to zero. The fixture's destructor shuts down a second time, so the call has to be repeatable.
TEST_F(SstManagerTest, ShutdownDetachesEverythingAndRefusesLaterChanges)
{
    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    Select(a);
    b.SetLoadStatus(PoolObject::LOADING);
    mManager->ChangeCurrentPerformance(&b);
    ASSERT_EQ(mManager->GetPendingPerformance(), &b);

    mManager->ShutdownPerformances();
    EXPECT_TRUE(mManager->IsShutDown());
    EXPECT_EQ(mManager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(mManager->GetSoundingPerformance(0), nullptr);
    EXPECT_EQ(a.GetState(), SstStateMachine::Inactive);
    EXPECT_EQ(References(a), 0);
    EXPECT_EQ(References(b), 0);

    // The performance is loaded now, so its load status can no longer be what keeps it out: the
    // refusal comes from the shutdown.
    b.SetLoadStatus(PoolObject::LOADED);
    mManager->ChangeCurrentPerformance(&b);
    mManager->RunTimerStep();
    EXPECT_EQ(mManager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(mManager->GetCurrentPerformance(), nullptr);
}

// Six tracks go round four lists. The tracks of a, in slot 0, go to lists 0, 1 and 2; b's go to
// list 3 and then to lists 0 and 1. That gives sizes 2, 2, 1, 1 and makes b's second track the
// second entry of list 0.
TEST_F(SstManagerTest, DealTracksDealsTheSoundingTracksInTurnSlotZeroFirst)
{
    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    ASSERT_EQ(a.GetTracks().CreateChildObject(-1, 2, Object::DIRECT), 2);  // three tracks
    ASSERT_EQ(b.GetTracks().CreateChildObject(-1, 2, Object::DIRECT), 2);
    Select(a);
    // Keeps a ringing in slot 0 after the change, so that its tracks are dealt as well as those of
    // b.
    mEntryA.keyDown = true;
    a.SetNoteActivity(true);
    Select(b);
    mManager->DealTracks();
    const int expected[SstManager::kTrackListCount] = {2, 2, 1, 1};
    for (int list = 0; list < SstManager::kTrackListCount; ++list)
        EXPECT_EQ(mManager->GetTrackListSize(list), expected[list]) << "list " << list;
    EXPECT_EQ(mManager->GetTrackListEntry(0, 0), a.GetTracks().GetSignal(0));
    EXPECT_EQ(mManager->GetTrackListEntry(3, 0), b.GetTracks().GetSignal(0));
    EXPECT_EQ(mManager->GetTrackListEntry(0, 1), b.GetTracks().GetSignal(1));
}

// The block passes and the freeing must work within memory obtained beforehand. One performance
// rings while another is current, so both slots take part in the counted blocks.
TEST_F(SstManagerTest, ThePerBlockEntriesAndTheFreeingAllocateNothing)
{
    Performance& a = MakePerformance(mEntryA);
    Performance& b = MakePerformance(mEntryB);
    Select(a);
    a.SetNoteActivity(true);
    mEntryA.keyDown = true;
    Select(b);
    std::vector<std::unique_ptr<HoldingMachine>> machines;
    for (int i = 0; i < 4; ++i)
        machines.push_back(std::make_unique<HoldingMachine>(mContext, 1, 100));
    const MidiMessageContext context;
    const MidiMessage note(0x90, 60, 100);

    // Opened after the performances, machines and messages exist, so the memory for the setup is
    // not counted.
    Testing::AllocationCountingScope allocations;
    for (int block = 0; block < 50; ++block) {
        mManager->ProcessPreSubRate();
        mManager->ProcessPatchesBeforeEvents();
        mManager->HandleMidiMessage(context, note);
        mManager->ProcessSubRate();
        mManager->ProcessPatchesAfterSubRate();
        mManager->DealTracks();
        for (int phase = 0; phase < 3; ++phase)
            for (int list = 0; list < 3; ++list)
                mManager->ProcessSynthesisPhase(phase, list);
        mManager->ProcessMixer();
        mManager->CheckSlotFlags();
        mContext.GetSubrateBlockCount().Advance();
    }
    // Released inside the counted scope, so that entering the transition list is covered as well
    // as being killed from it.
    for (auto& machine : machines)
        machine->BeginRelease();
    mManager->FreeFixedCost(1, 0, 0);
    mManager->FreeCost(0, 100);
    mManager->StealFromReleased(VoiceStealRequest{2, nullptr});
    mManager->StealAndKillAll(VoiceStealRequest{2, nullptr});
    mManager->KillAllTransitioning();
    EXPECT_EQ(allocations.GetCount(), 0u);
}

// The same with the context's "Performances" pool, loading nothing by itself.
class SstManagerPoolTest : public testing::Test {
protected:
    SstManagerPoolTest()
    {
        // The pool manager uses the fixture's own loader and the context's tree lock, the same
        // lock that Take holds while it looks up a performance.
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
        mPool = PerformancePool::Install(mContext);
        Mixer::Install(mContext);
        SstManager::Options options;
        options.startTimer = false;
        mManager = &SstManager::Install(mContext, options);
    }
    ~SstManagerPoolTest() override
    {
        mManager->ShutdownPerformances();
        // The pointers in mTaken own nothing and the pool may have deleted an object meanwhile, so
        // the pool is asked about the address before it is dereferenced.
        for (Performance* performance : mTaken)
            if (mPool->ContainsObject(performance))
                performance->SetTrackEntry(nullptr);
    }

    // The pool's performance for `id`, loaded, not held by the test.
    Performance& Take(std::int64_t id)
    {
        ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
        // Find returns a referenced object without starting a load, so the status is set by hand
        // below.
        Performance* performance = mPool->Find(id, PoolObjectLoader::kNoLoad);
        EXPECT_NE(performance, nullptr);
        performance->SetTrackEntry(&mEntry);
        performance->SetLoadStatus(PoolObject::LOADED);
        mTaken.push_back(performance);
        mManager->ChangeCurrentPerformance(performance);
        // Given back only after the manager has taken its own reference. Released earlier, the
        // count would touch zero in between; done in this order, what remains is the manager's
        // reference alone.
        static_cast<PoolObject*>(performance)->Release();
        mManager->RunTimerStep();
        return *performance;
    }

    void RunUntilGone(Performance& performance)
    {
        // At most 100 blocks, so that a performance which does not finish cannot hang the test.
        // The tick at the end is what takes it out of its slot.
        for (int block = 0; block < 100 && performance.GetState() != SstStateMachine::Finished; ++block) {
            mManager->ProcessPreSubRate();
            mManager->ProcessSubRate();
            mContext.GetSubrateBlockCount().Advance();
        }
        mManager->RunTimerStep();
    }

    // The loader outlives the context: the pool cancels its loads when the
    // context destroys it.
    SynchronousPoolObjectLoader mLoader;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    PerformancePool* mPool = nullptr;
    SstManager* mManager = nullptr;
    HeldNotesTrackEntry mEntry;
    std::vector<Performance*> mTaken;
};

// No note was played on the first performance, so it fades as soon as the second is selected.
// Reaching zero references sends it back to the pool, still loaded, and does not delete it.
TEST_F(SstManagerPoolTest, APerformanceThatLeavesItsSlotGoesBackToItsPool)
{
    Performance& first = Take(1);
    ASSERT_EQ(mManager->GetCurrentPerformance(), &first);
    EXPECT_EQ(References(first), 1);  // the slot's

    Performance& second = Take(2);
    ASSERT_EQ(mManager->GetCurrentPerformance(), &second);
    RunUntilGone(first);
    EXPECT_EQ(mManager->GetSoundingPerformance(0), nullptr);
    EXPECT_EQ(References(first), 0);
    EXPECT_TRUE(mPool->ContainsObject(&first));  // cached as it was
    EXPECT_EQ(first.GetLoadStatus(), PoolObject::LOADED);
}

// Leaving the index and leaving the slot are separate events: the edited performance cannot be
// found under its id as soon as another is selected, yet it stays in slot 0 until its fade is
// over.
TEST_F(SstManagerPoolTest, AnEditedPerformanceLeavesThePoolIndexWhenAnotherIsSelected)
{
    Performance& edited = Take(1);
    edited.SetPanelStateChanged(true);
    ASSERT_TRUE(edited.HasUnsavedEdits());
    Take(2);
    // Selecting the same sound again would load a fresh copy; the edited one
    // rings out as it is.
    EXPECT_FALSE(mPool->ContainsObject(&edited));
    EXPECT_FALSE(mPool->Contains(1));
    EXPECT_EQ(mManager->GetSoundingPerformance(0), &edited);
    // Detached now, while the object is certain to exist; after the last tick below it may be
    // gone.
    edited.SetTrackEntry(nullptr);
    // Deleted by the pool's loader once let go: the fixture must not look
    // for it in the pool afterwards.
    mTaken.erase(std::remove(mTaken.begin(), mTaken.end(), &edited), mTaken.end());
    RunUntilGone(edited);
    // Looks at the slot and not at the edited performance, since that reference must not be used
    // any more.
    EXPECT_EQ(mManager->GetSoundingPerformance(0), nullptr);
}

} // namespace
} // namespace Quorvane
