/*
 * Drives a ThreeBandEQ through activation, sub-rate passes and deactivation, and checks the record
 * it writes, the fixed cost it holds and the values it stores. The fixture owns the context, one
 * record and four meters, and RunBlock ends its pass by advancing the sub-rate block count, so
 * timed steps move on by one block per call. Cost tests set the mixer budget in multiples of kCost
 * and follow the activation state from pass to pass. Filter tests hand the computed record to the
 * audio side's stage and measure a sine. Edits that the EQ posts take effect once DrainEdits runs
 * them.
 */
#include "SubRate/Components/EQ/ThreeBandEQ.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/MixerEqStage.h"
#include "SubRate/Mixer/ThreeBandEQBlock.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/DrainEditsOnEditThread.h"
#include "TestSupport/ChildNames.h"
#include "TestSupport/LockCounter.h"
#include "TestSupport/RunOnAudioThread.h"
#include "core/SubRate/Fx/FixedCostMutexHolder.h"

namespace Quorvane {
namespace ThreeBandEQTests {

using State = FixedCostAllocationTrackerBase::State;
using Activation = DelayedActivationBase;
using Testing::MutexHolder;
// Budgets below are written as multiples or fractions of this cost, so what fits and what is
// refused does not depend on its actual value.
constexpr std::uint32_t kCost = ThreeBandEQ::kFixedCost;

// A track of the tests' own.
class TestTrack : public EffectRackTrack {
public:
    bool MayActivateEffectRack() const override { return mayActivate; }
    bool IsTrackEnabled() const override { return enabled; }
    // Counts refused attempts as well, so a test can tell a retry from silence. An accepted report
    // switches the track off, and that is what ends the EQ's requests until a test switches the
    // track on again.
    bool ReportActivationFailure(const char* message) override
    {
        ++attempts;
        if (!accepts)
            return false;
        lastReport = message;
        enabled = false;
        return true;
    }

    bool mayActivate = true;
    bool enabled = true;
    // While false, a report is turned down and the track stays enabled, so the EQ has to keep the
    // failure pending and try again.
    bool accepts = true;
    int attempts = 0;
    // Keeps the pointer, not a copy of the text, so the message must outlive the track's use of
    // it.
    const char* lastReport = nullptr;
};

// An active performance with a real undo manager, the EQ below it.
class UndoRoot : public ServerObject {
public:
    UndoRoot() : ServerObject("") {}
    UndoManagerBase* GetUndoManager() override { return &manager; }
    bool IsPerformanceActive() override { return true; }

    UndoManager manager{1000, 0, false};
};

ParameterValue Int(int value)
{
    // The braces fix the type at 32 bits, so overload choice does not hang on what a plain int
    // would convert to.
    return ParameterValue(std::int32_t{value});
}

class ThreeBandEQTest : public testing::Test {
protected:
    // Room for a hundred EQs, so a request is refused or has to wait only in tests that lower the
    // budget.
    ThreeBandEQTest() : install(&context) { SetBudget(100 * kCost); }

    void SetBudget(std::uint64_t cycles)
    {
        // The budget is changed under the same mutex that the tests hold elsewhere to shut the EQ
        // out. It is recursive, so a thread that already owns it may call this too.
        std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, cycles);
    }
    std::uint64_t Committed() { return context.GetSystemCost().GetBudget(FixedCostKind::MIXER).committed; }
    // Cost that is reserved and cost that is committed are counted apart. Tests that want proof
    // that nothing is held therefore add the two, since either one alone could be zero while the
    // other is not.
    std::uint64_t Reserved() { return context.GetSystemCost().GetBudget(FixedCostKind::MIXER).reserved; }

    // One sub-rate pass of `eq`, then the end of the period.
    void RunBlock(ThreeBandEQ& eq)
    {
        eq.ComputeSubRate(nullptr, block, meters.data());
        // Advancing after the pass means the first call works at the current block number and the
        // next call at the one after it. Release times in the tests are counted this way.
        context.GetSubrateBlockCount().Advance();
    }
    void RunBlocks(ThreeBandEQ& eq, int count)
    {
        for (int i = 0; i < count; ++i)
            RunBlock(eq);
    }
    // DIRECT changes the value on the spot, without the edit queue, so the next line of a test
    // already sees the new switch position.
    static void SetEnable(ThreeBandEQ& eq, bool on) { eq.GetEnable().SetValue(Int(on ? 1 : 0), Object::DIRECT); }

    // Runs the queued edits as the "Edit Transaction" thread does.
    std::size_t DrainEdits() { return Testing::DrainEditsOnEditThread(context); }
    // Runs `body` on a registered engine audio thread.
    void RunOnAudioThread(const std::function<void()>& body) { Testing::RunOnAudioThread(context, body); }

    Context context;
    // Declared after the context it points to, so it is set up later and torn down earlier than
    // that context.
    Context::ScopedInstall install;
    // Kept from pass to pass. A test can preset a field and see whether the next pass overwrites
    // it.
    ThreeBandEQBlock block;
    std::array<EffectSlotMeter, 4> meters{};
};

using Testing::ChildNames;

TEST_F(ThreeBandEQTest, ANewEqHasItsChildrenInOrderSwitchedOff)
{
    EffectRackThreeBandEQ eq;
    EXPECT_STREQ(eq.GetName(), "EQ");
    EXPECT_EQ(ChildNames(eq), (std::vector<std::string>{"I/O Meters", "Enable", "Trim", "Low Gain", "Mid Freq",
                                                         "Mid Gain", "High Gain"}));
    EXPECT_EQ(ChildNames(eq.GetMeter()), (std::vector<std::string>{"Input L", "Input R", "Output L", "Output R"}));
    EXPECT_FALSE(eq.GetEnable().IsOn());
    EXPECT_EQ(eq.GetMidFrequency().GetIntValue(), 3200);
    for (IntParameter* band : {&eq.GetTrim(), &eq.GetLowGain(), &eq.GetMidFrequency(), &eq.GetMidGain(),
                               &eq.GetHighGain()}) {
        // The bands can be used only while the switch is on. Changing the switch updates all five
        // at once, with no pass in between.
        EXPECT_FALSE(band->IsEnabled()) << band->GetName();
    }
    SetEnable(eq, true);
    for (IntParameter* band : {&eq.GetTrim(), &eq.GetLowGain(), &eq.GetMidFrequency(), &eq.GetMidGain(),
                               &eq.GetHighGain()}) {
        EXPECT_TRUE(band->IsEnabled()) << band->GetName();
    }
    // The fifth argument leaves Mid Freq out of the children. The parameter itself still exists
    // and holds the 1000 given here. The last argument is the gain limit in dB, which the
    // descriptor counts in tenths: 12.0 becomes 120.
    ThreeBandEQ without("EQ", false, nullptr, false, false, 80.0f, 1000, 10000.0f, 12.0f);
    EXPECT_EQ(ChildNames(without),
              (std::vector<std::string>{"I/O Meters", "Enable", "Trim", "Low Gain", "Mid Gain", "High Gain"}));
    EXPECT_EQ(without.GetMidFrequency().GetIntValue(), 1000);
    EXPECT_EQ(without.GetGainDescriptor().GetMaximumInt(), 120);
}

TEST_F(ThreeBandEQTest, GainsAndTrimShowAsTheirDescriptorsSay)
{
    EffectRackThreeBandEQ eq;
    const struct {
        IntParameter* parameter;
        int value;
        const char* text;
    } cases[] = {
        {&eq.GetLowGain(), 60, "+6.0"},   {&eq.GetLowGain(), -60, "-6.0"}, {&eq.GetHighGain(), 180, "+18.0"},
        {&eq.GetTrim(), -850, "-Inf"},    {&eq.GetTrim(), -125, "-12.5"},  {&eq.GetMidFrequency(), 3200, "3200"},
    };
    // Gains and trim are integers in tenths of a dB, so 60 reads "+6.0" and -125 reads "-12.5".
    // The trim's bottom value of -850 reads "-Inf", not "-85.0". Mid Freq is in whole Hz and has
    // no sign.
    for (const auto& c : cases)
        EXPECT_EQ(c.parameter->GetValueAsText(Int(c.value)), c.text) << c.parameter->GetName();
    EXPECT_STREQ(eq.GetGainDescriptor().GetName(), "3 Band EQ Gain");
    EXPECT_EQ(eq.GetGainDescriptor().GetMinimumInt(), -180);
    EXPECT_EQ(eq.GetGainDescriptor().GetMaximumInt(), 180);
    EXPECT_EQ(eq.GetGainDescriptor().GetUnitText(), "dB");
    EXPECT_TRUE(eq.GetGainDescriptor().CanModulate());
}

TEST_F(ThreeBandEQTest, AnEqThatIsOffReservesNothingAndStaysOutOfTheRecord)
{
    EffectRackThreeBandEQ eq;
    eq.Activate();
    // Preset to on, so the zero below shows that a pass writes the record even when the EQ is off,
    // instead of leaving old contents for the audio side.
    block.on = 1;
    RunBlocks(eq, 3);
    EXPECT_EQ(block.on, 0);
    EXPECT_EQ(eq.GetActivation().GetTracker().GetState(), State::NONE);
    EXPECT_EQ(Reserved() + Committed(), 0u);
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, TheCostIsTakenTheBlockAfterEnableAndGivenBackTwentyBlocksAfterSwitchOff)
{
    EffectRackThreeBandEQ eq;
    eq.Activate();
    RunBlock(eq);
    SetEnable(eq, true);
    // The switch by itself takes no cost. The request is made by the next pass, which also commits
    // it and sets the record to on.
    EXPECT_EQ(eq.GetActivation().GetTracker().GetState(), State::NONE);
    RunBlock(eq);
    EXPECT_EQ(block.on, 1);
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::RUNNING);
    EXPECT_EQ(Committed(), kCost);

    SetEnable(eq, false);
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::DEACTIVATION_PENDING);
    int blocks = 0;
    // The limit of 100 only ends the loop if the cost is never given back; the exact count is
    // checked after it. Inside, the record has to read off from the first pass, although the cost
    // is still held.
    while (eq.GetActivation().GetTracker().GetState() != State::NONE && blocks < 100) {
        RunBlock(eq);
        ++blocks;
        EXPECT_EQ(block.on, 0);
    }
    EXPECT_EQ(blocks, 21);  // the blocks at switch-off + 0 ... + 20; the last gives it back
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::OFF);
    EXPECT_EQ(Committed(), 0u);
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, SwitchingOnAgainWhileReleasingReturnsAtOnceAndAsksAgainAtTheReleaseTime)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    eq.Activate();
    // With the switch already on, Activate takes the cost itself and no pass is needed.
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::RUNNING);
    RunBlock(eq);
    SetEnable(eq, false);
    RunBlocks(eq, 5);
    EXPECT_EQ(block.on, 0);
    SetEnable(eq, true);
    RunBlock(eq);
    // The cost was not given back yet, so the EQ sounds again in the very next pass. The pending
    // release is not cancelled, though, and the state stays DEACTIVATION_PENDING.
    EXPECT_EQ(block.on, 1);
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::DEACTIVATION_PENDING);
    // Call the block at switch-off N. The five passes above ran at N to N + 4, the one after
    // switching on at N + 5, and these fourteen at N + 6 to N + 19. The pass that follows is N +
    // 20, where the release falls due.
    RunBlocks(eq, 14);  // up to the block before the release time
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::DEACTIVATION_PENDING);
    RunBlock(eq);
    // Released and requested again in the same block.
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::RUNNING);
    EXPECT_EQ(block.on, 1);
    EXPECT_EQ(Committed(), kCost);
    eq.Deactivate();
    EXPECT_EQ(Committed(), 0u);
}

TEST_F(ThreeBandEQTest, AWaitingReservationCommitsLaterAndASwitchOffWhileWaitingEndsIdle)
{
    // One and a half costs: enough for one holder but not for two, so the EQ cannot simply be
    // granted its share beside the dying sound.
    SetBudget(kCost * 3 / 2);
    for (bool switchOffWhileWaiting : {false, true}) {
        SCOPED_TRACE(switchOffWhileWaiting);
        // A sound that holds the budget and is being killed.
        FixedMixerCostAllocationTracker dying(context.GetSystemCost(), "Dying sound");
        bool pending = false;
        ASSERT_TRUE(dying.Reserve(kCost, pending));
        ASSERT_TRUE(dying.Commit());
        {
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            // Announces that the dying sound's cost will come back. This is what makes the EQ's
            // request wait; without any release to expect, a request that does not fit fails, as
            // the tests with half a cost show.
            context.GetSystemCost().AddPendingRelease(FixedCostKind::MIXER, kCost);
        }
        EffectRackThreeBandEQ eq;
        SetEnable(eq, true);
        eq.Activate();
        EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::WAITING_FOR_RESOURCES);
        EXPECT_EQ(eq.GetActivation().GetActivationStamp(), context.GetBlockCount() + 2);
        if (switchOffWhileWaiting) {
            // A switch-off cannot end a wait at once. It only leaves a mark, and the pass that
            // completes the wait clears the mark and goes straight to OFF, so the record is not
            // switched on in between.
            SetEnable(eq, false);
            EXPECT_TRUE(eq.GetActivation().GetDeactivateAfterActivation());
        }
        // One pass settles the wait either way, even though the dying tracker gives up its own
        // cost only at the end of this round.
        RunBlock(eq);
        if (switchOffWhileWaiting) {
            EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::OFF);
            EXPECT_EQ(eq.GetActivation().GetTracker().GetState(), State::NONE);
            EXPECT_FALSE(eq.GetActivation().GetDeactivateAfterActivation());
            EXPECT_EQ(block.on, 0);
        } else {
            EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::RUNNING);
            EXPECT_EQ(eq.GetActivation().GetTracker().GetState(), State::COMMITTED);
            EXPECT_EQ(block.on, 1);
        }
        eq.Deactivate();
        dying.Release();
    }
}

TEST_F(ThreeBandEQTest, TheSubrateSideNeverWaitsForTheFixedCostMutex)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    {
        // The mutex is recursive, so it shuts the EQ out only if a different thread owns it.
        // Activate and the passes must then carry on without the cost, leave the record off and
        // try again later.
        MutexHolder holder;
        eq.Activate();
        RunBlocks(eq, 4);
        EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::OFF);
        EXPECT_EQ(block.on, 0);
    }
    RunBlock(eq);
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::RUNNING);
    EXPECT_EQ(Committed(), kCost);
    {
        MutexHolder holder;
        // Deactivate cannot give the cost back while the mutex is taken. It goes to OFF at once
        // and leaves the release pending, and passes keep that pending until one of them gets the
        // lock.
        eq.Deactivate();
        EXPECT_TRUE(eq.GetActivation().IsReleasePending());
        EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::OFF);
        RunBlocks(eq, 3);
        EXPECT_TRUE(eq.GetActivation().IsReleasePending());
    }
    EXPECT_EQ(Committed(), kCost);  // still held until the next pass
    // With the switch off the coming pass has no reason to ask for cost again, so the zeros below
    // show the release alone.
    SetEnable(eq, false);
    RunBlock(eq);
    EXPECT_FALSE(eq.GetActivation().IsReleasePending());
    EXPECT_EQ(Committed(), 0u);
    EXPECT_EQ(Reserved(), 0u);
}

TEST_F(ThreeBandEQTest, AChannelEqWithoutCostSwitchesItselfOffAsAnUndoableEdit)
{
    UndoRoot root;
    EffectRackThreeBandEQ eq;
    root.AddChildObject(&eq);
    UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
    SetEnable(eq, true);
    // Half a cost with no release announced is a plain refusal, so the EQ ends up OFF instead of
    // waiting.
    SetBudget(kCost / 2);
    eq.Activate();
    EXPECT_EQ(eq.GetActivation().GetActivationState(), Activation::OFF);
    RunBlocks(eq, 3);  // no second edit while the first is queued
    // The switch still reads on, because the EQ has only queued the edit. It changes when the edit
    // thread runs it, which also records it for undo.
    EXPECT_TRUE(eq.GetEnable().IsOn());
    EXPECT_EQ(DrainEdits(), 1u);
    EXPECT_FALSE(eq.GetEnable().IsOn());
    EXPECT_EQ(Reserved() + Committed(), 0u);
    ASSERT_TRUE(root.manager.CanUndo());
    EXPECT_TRUE(root.manager.Undo());
    EXPECT_TRUE(eq.GetEnable().IsOn());
    // The finder is set through a static function and refers to this test's tree, so it is cleared
    // before the tree goes away.
    UndoableAction::SetObjectFinder(nullptr);
    // The EQ is a local declared after the root and is destroyed before it, so it is taken out of
    // the tree while both still exist.
    root.RemoveChildObjects(0, 1, false);
}

TEST_F(ThreeBandEQTest, AnEnableOffEditThatFindsTheQueueFullIsRetriedEveryBlock)
{
    EffectRackThreeBandEQ filler;
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    SetBudget(0);
    // Starts at 1, so the check for zero fails if the body below does not run.
    std::uint64_t allocations = 1;
    RunOnAudioThread([&] {
        // Posts edits until one is refused, which means the queue is full. The remainder keeps the
        // values between 0 and 99 tenths, inside the gain range.
        for (int i = 0; filler.GetLowGain().SetValueAsEditTransaction(Int(i % 100), Object::DIRECT); ++i) {
        }
        // Counting begins after the queue is filled, so only the EQ's own failing path is
        // measured.
        Testing::AllocationCountingScope counting;
        eq.Activate();
        RunBlocks(eq, 3);
        allocations = counting.GetCount();
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(eq.IsFailureReportPending());
    DrainEdits();
    // The switch-off found no room and was not among the edits just run, so the switch is
    // unchanged. The next pass posts it into the emptied queue.
    EXPECT_TRUE(eq.GetEnable().IsOn());
    RunOnAudioThread([&] { RunBlock(eq); });
    EXPECT_FALSE(eq.IsFailureReportPending());
    EXPECT_EQ(DrainEdits(), 2u);  // the meters' start, which also waited, and the edit
    EXPECT_FALSE(eq.GetEnable().IsOn());
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, ATrackEqReportsToItsTrackAndAsksOnlyWhileTheTrackMaySound)
{
    TestTrack track;
    EffectRackThreeBandEQ eq(&track);
    EXPECT_TRUE(eq.IsTrackEQ());
    SetEnable(eq, true);
    const struct {
        bool mayActivate;
        bool enabled;
        bool expectCost;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    // Cost is taken only when the track both may activate and is enabled. The budget still has
    // ample room here, so the first two rows hold nothing because of the track, not because of a
    // refusal.
    for (const auto& c : cases) {
        track.mayActivate = c.mayActivate;
        track.enabled = c.enabled;
        eq.Activate();
        RunBlock(eq);
        EXPECT_EQ(Committed(), c.expectCost ? kCost : 0u) << c.mayActivate << c.enabled;
        eq.Deactivate();
    }

    SetBudget(kCost / 2);
    track.enabled = true;
    // The track now turns reports down and so stays enabled, which makes the EQ report again in
    // the next pass.
    track.accepts = false;
    eq.Activate();
    RunBlock(eq);
    EXPECT_EQ(track.attempts, 2);  // at activation, then again in the block
    EXPECT_TRUE(eq.IsFailureReportPending());
    track.accepts = true;
    RunBlock(eq);
    EXPECT_EQ(track.attempts, 3);
    EXPECT_STREQ(track.lastReport, "Insufficient Fixed Cost For Track EQ");
    EXPECT_TRUE(eq.GetEnable().IsOn());  // a track EQ leaves its own switch alone
    // The accepted report switched the track off, so further passes neither ask for cost nor
    // report, and the count stays at 3.
    RunBlocks(eq, 3);
    EXPECT_EQ(track.attempts, 3);

    // The track switched on again with room in the budget.
    SetBudget(10 * kCost);
    track.enabled = true;
    // No new Activate is needed: a pass notices that the track is enabled again and takes the
    // cost.
    RunBlock(eq);
    EXPECT_EQ(Committed(), kCost);
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, AtZeroDecibelsEverySectionPassesTheSignalUnchanged)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    eq.Activate();
    for (int midHz : {100, 3200, 10000}) {
        eq.GetMidFrequency().SetValue(Int(midHz), Object::DIRECT);
        RunBlock(eq);
        ASSERT_EQ(block.on, 1);
        EXPECT_EQ(block.trim, 1.0f);
        // Each section's zeros cancel its poles exactly.
        EXPECT_EQ(block.lowShelf[0], 1.0f);
        EXPECT_EQ(block.lowShelf[1], -block.lowShelf[2]);
        EXPECT_EQ(block.highShelf[0], 1.0f);
        EXPECT_EQ(block.highShelf[1], -block.highShelf[2]);
        EXPECT_EQ(block.peaking[0], 1.0f);
        EXPECT_EQ(block.peaking[1], -block.peaking[3]);
        EXPECT_EQ(block.peaking[2], -block.peaking[4]);
    }
    eq.Deactivate();
}

// The level in dB at which the audio side's EQ stage passes a sine of
// `hertz` with `block`, measured over 0.1 s once the filters have settled.
double MeasureStageDecibels(const ThreeBandEQBlock& block, double hertz)
{
    MixerEqStageState stage;
    stage.Start(block);
    constexpr int kFrames = 64;
    // 150 blocks of 64 frames are 9600 frames, or 0.2 s at 48 kHz, left out so that the start of
    // the sine does not colour the result.
    constexpr int kSettleBlocks = 150;
    constexpr int kMeasureBlocks = 75;  // 4800 frames: whole cycles of multiples of 10 Hz
    std::array<float, 2 * kFrames> input{};
    std::array<float, 2 * kFrames> output{};
    double sinSum = 0.0;
    double cosSum = 0.0;
    long frame = 0;
    for (int b = 0; b < kSettleBlocks + kMeasureBlocks; ++b) {
        for (int i = 0; i < kFrames; ++i) {
            // The phase comes from the running frame number, so the sine continues without a jump
            // from one block to the next. Both channels get the same signal, and only the first is
            // measured.
            const float x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * double(frame + i) / 48000.0));
            input[2 * i] = x;
            input[2 * i + 1] = x;
        }
        stage.Process(block, input.data(), output.data());
        if (b >= kSettleBlocks) {
            for (int i = 0; i < kFrames; ++i) {
                const double phase = 2.0 * std::numbers::pi * hertz * double(frame + i) / 48000.0;
                sinSum += output[2 * i] * std::sin(phase);
                cosSum += output[2 * i] * std::cos(phase);
            }
        }
        frame += kFrames;
    }
    // Over N frames of whole cycles, an output of amplitude A sums to A * N / 2 * cos(shift)
    // against the sine and A * N / 2 * sin(shift) against the cosine. The hypotenuse removes the
    // filter's phase shift, and 2 / N leaves A.
    const double amplitude = 2.0 * std::hypot(sinSum, cosSum) / (kMeasureBlocks * kFrames);
    // Relative to the input's amplitude of 0.5: an output of 0.5 gives 0 dB and one of 1.0 about
    // +6.02 dB.
    return 20.0 * std::log10(amplitude / 0.5);
}

TEST_F(ThreeBandEQTest, EachBandChangesItsPartOfTheSpectrumByItsGainThroughTheAudioStage)
{
    // Gains are in tenths of a dB, so 120 expects about 12.0 near the end of the spectrum its band
    // controls and about 0 at the far end. Every frequency is a multiple of 10 Hz, as the
    // measurement requires. The octave row accepts 5 to 13 dB, so it only shows that the mid boost
    // falls off gradually.
    const struct {
        const char* band;
        int lowTenths, midTenths, highTenths, trimTenths;
        double hertz;
        double expectedDb;
        double toleranceDb;
    } cases[] = {
        {"flat", 0, 0, 0, 0, 1000.0, 0.0, 0.001},
        {"flat", 0, 0, 0, 0, 20000.0, 0.0, 0.001},
        {"low boost, deep", 120, 0, 0, 0, 10.0, 12.0, 0.3},
        {"low boost, treble", 120, 0, 0, 0, 10000.0, 0.0, 0.1},
        {"low cut, deep", -120, 0, 0, 0, 10.0, -12.0, 0.3},
        {"low cut, treble", -120, 0, 0, 0, 10000.0, 0.0, 0.1},
        {"mid boost, centre", 0, 180, 0, 0, 3200.0, 18.0, 0.05},
        {"mid cut, centre", 0, -180, 0, 0, 3200.0, -18.0, 0.05},
        {"mid boost, far below", 0, 180, 0, 0, 50.0, 0.0, 0.2},
        {"mid boost, an octave up", 0, 180, 0, 0, 6400.0, 9.0, 4.0},
        {"high boost, top", 0, 0, 120, 0, 23000.0, 12.0, 0.3},
        {"high boost, bass", 0, 0, 120, 0, 100.0, 0.0, 0.1},
        {"high cut, top", 0, 0, -120, 0, 23000.0, -12.0, 0.3},
        {"high cut, bass", 0, 0, -120, 0, 100.0, 0.0, 0.1},
        {"trim", 0, 0, 0, -60, 1000.0, -6.0, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band << " at " << c.hertz << " Hz");
        EffectRackThreeBandEQ eq;
        SetEnable(eq, true);
        eq.GetLowGain().SetValue(Int(c.lowTenths), Object::DIRECT);
        eq.GetMidGain().SetValue(Int(c.midTenths), Object::DIRECT);
        eq.GetHighGain().SetValue(Int(c.highTenths), Object::DIRECT);
        eq.GetTrim().SetValue(Int(c.trimTenths), Object::DIRECT);
        eq.Activate();
        ThreeBandEQBlock computed;
        // One pass is enough, since Activate already took the cost with the switch on. A pass
        // without meters is allowed.
        eq.ComputeSubRate(nullptr, computed, nullptr);
        ASSERT_EQ(computed.on, 1);
        EXPECT_NEAR(MeasureStageDecibels(computed, c.hertz), c.expectedDb, c.toleranceDb);
        eq.Deactivate();
    }
}

TEST_F(ThreeBandEQTest, ATrimAtMinusInfinityIsSilence)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    eq.GetTrim().SetValue(Int(-850), Object::DIRECT);
    eq.Activate();
    RunBlock(eq);
    // Exactly zero, not the small factor of about 0.000056 that -85.0 dB would give.
    EXPECT_EQ(block.trim, 0.0f);
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, ThePeakingPrewarpIsComputedOnlyWhenTheMidFrequencyChanges)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    eq.Activate();
    RunBlocks(eq, 3);
    // Three passes at one mid frequency share a single computation.
    EXPECT_EQ(eq.GetPeakingPrewarpCount(), 1u);
    const auto before = block.peaking;
    eq.GetMidGain().SetValue(Int(60), Object::DIRECT);
    RunBlocks(eq, 2);
    // A new gain changes the coefficients but reuses the stored prewarp; only the new frequency
    // set below raises the count to 2.
    EXPECT_EQ(eq.GetPeakingPrewarpCount(), 1u);
    EXPECT_NE(block.peaking, before);
    eq.GetMidFrequency().SetValue(Int(1000), Object::DIRECT);
    RunBlocks(eq, 3);
    EXPECT_EQ(eq.GetPeakingPrewarpCount(), 2u);
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, TheMetersTakeTheAudioSidesCountsAndPeaksThroughThePeakLevelTable)
{
    EffectRackThreeBandEQ eq;
    // The EQ is not switched on in this test: its meters work while the bands are off.
    eq.Activate();
    const struct {
        std::int16_t value;
        // In hundredths of a dB relative to 8192. Half of that, 4096, is -6.02 dB or -602, and 1
        // is -78.27 dB or -7827. Zero has no logarithm and reads as the floor, -8400.
        int level;
    } peaks[] = {{8192, 0}, {4096, -602}, {1, -7827}, {0, -8400}};
    for (int i = 0; i < 4; ++i)
        meters[static_cast<std::size_t>(i)] = EffectSlotMeter{static_cast<std::uint16_t>(10 + i), peaks[i].value};
    RunBlock(eq);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block.meterAcknowledgements[static_cast<std::size_t>(i)], 10 + i);
        EXPECT_EQ(eq.GetMeter().GetChannel(i).GetReading(), peaks[i].level) << i;
    }
    // A lower peak does not replace a higher one within the interval.
    meters[0].value = 8192;
    RunBlock(eq);
    // On its own this value would read -7827, but the reading has to stay at the 0 set by the pass
    // before.
    meters[0].value = 1;
    RunBlock(eq);
    EXPECT_EQ(eq.GetMeter().GetChannel(0).GetReading(), 0);
    eq.Deactivate();
}

TEST_F(ThreeBandEQTest, StoresEveryFieldAndRecallsAbsentOnesAsTheMessageDefault)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    eq.GetTrim().SetValue(Int(-850), Object::DIRECT);
    eq.GetLowGain().SetValue(Int(35), Object::DIRECT);
    eq.GetMidFrequency().SetValue(Int(450), Object::DIRECT);
    eq.GetMidGain().SetValue(Int(-120), Object::DIRECT);
    eq.GetHighGain().SetValue(Int(180), Object::DIRECT);
    ThreeBandEQ::Message stored;
    eq.WriteToMessage(stored);
    EXPECT_TRUE(stored.enable().value());
    // The trim's bottom value is stored as -1000 dB, not as -85.0, and comes back as -850 when
    // read. The other gains are stored as tenths divided by ten, so 35 becomes 3.5.
    EXPECT_EQ(stored.trim_db().value(), -1000.0f);
    EXPECT_FLOAT_EQ(stored.low_gain_db().value(), 3.5f);
    EXPECT_EQ(stored.mid_frequency_hz().value(), 450.0f);
    EXPECT_FLOAT_EQ(stored.mid_gain_db().value(), -12.0f);
    EXPECT_FLOAT_EQ(stored.high_gain_db().value(), 18.0f);
    // Only the six parameter fields are written.
    ThreeBandEQ::Message expected;
    expected.mutable_enable()->CopyFrom(stored.enable());
    expected.mutable_trim_db()->CopyFrom(stored.trim_db());
    expected.mutable_low_gain_db()->CopyFrom(stored.low_gain_db());
    expected.mutable_mid_frequency_hz()->CopyFrom(stored.mid_frequency_hz());
    expected.mutable_mid_gain_db()->CopyFrom(stored.mid_gain_db());
    expected.mutable_high_gain_db()->CopyFrom(stored.high_gain_db());
    // A further field set in the stored message would add bytes that the copy lacks, so equal
    // strings rule it out.
    EXPECT_EQ(stored.SerializeAsString(), expected.SerializeAsString());

    std::string buffer;
    ASSERT_TRUE(eq.WriteToBuffer(buffer));
    EXPECT_STREQ(eq.GetStorageTypeName(), "ThreeBandEQ");
    EffectRackThreeBandEQ copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetEnable().GetIntValue(), 1);
    EXPECT_EQ(copy.GetTrim().GetIntValue(), -850);
    EXPECT_EQ(copy.GetLowGain().GetIntValue(), 35);
    EXPECT_EQ(copy.GetMidFrequency().GetIntValue(), 450);
    EXPECT_EQ(copy.GetMidGain().GetIntValue(), -120);
    EXPECT_EQ(copy.GetHighGain().GetIntValue(), 180);
}

TEST_F(ThreeBandEQTest, RecallTakesEachFieldThroughItsStorageConversion)
{
    ThreeBandEQ::Message overRange;
    overRange.mutable_enable()->set_value(true);
    overRange.mutable_trim_db()->set_value(3.0f);
    overRange.mutable_low_gain_db()->set_value(30.0f);
    overRange.mutable_mid_frequency_hz()->set_value(20000.0f);
    // This is -22.5 in tenths and is recalled as -22, not -23. The other gains here lie outside
    // their ranges and end at the nearest limit: a trim of 3.0 at 0, a gain of 30.0 at 180 and
    // -40.0 at -180.
    overRange.mutable_mid_gain_db()->set_value(-2.25f);
    overRange.mutable_high_gain_db()->set_value(-40.0f);
    ThreeBandEQ::Message silentTrim;
    silentTrim.mutable_trim_db()->set_value(-1000.0f);
    silentTrim.mutable_mid_frequency_hz()->set_value(777.0f);
    const struct {
        const char* name;
        const ThreeBandEQ::Message* message;
        bool midFrequencyChild;
        std::array<int, 6> expected;  // Enable, Trim, Low, Mid Freq, Mid, High
    } cases[] = {
        // An absent mid frequency reads 0.0 Hz, clipped to 100.
        {"empty", &ThreeBandEQ::Message::default_instance(), true, {0, 0, 0, 100, 0, 0}},
        {"clipped", &overRange, true, {1, 0, 180, 10000, -22, -180}},
        {"silent trim", &silentTrim, true, {0, -850, 0, 777, 0, 0}},
        {"no Mid Freq child", &silentTrim, false, {0, -850, 0, 3200, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the Mid Freq child the stored 777 Hz is not taken over, and the parameter keeps
        // the 3200 given here.
        ThreeBandEQ eq("EQ", false, nullptr, true, c.midFrequencyChild, 80.0f, 3200, 10000.0f, 18.0f);
        // Low Gain and the switch start away from their defaults, so a message without these
        // fields must actively set them back to 0 to pass.
        eq.GetLowGain().SetValue(Int(50), Object::DIRECT);
        eq.GetEnable().SetValue(Int(1), Object::DIRECT);
        eq.ReadFromMessage(*c.message);
        const std::array<int, 6> actual = {eq.GetEnable().GetIntValue(),       eq.GetTrim().GetIntValue(),
                                           eq.GetLowGain().GetIntValue(),      eq.GetMidFrequency().GetIntValue(),
                                           eq.GetMidGain().GetIntValue(),      eq.GetHighGain().GetIntValue()};
        EXPECT_EQ(actual, c.expected);
        // Recall goes through the switch as well, so the bands are enabled or disabled to match
        // the value just read.
        EXPECT_EQ(eq.GetLowGain().IsEnabled(), c.expected[0] == 1);
    }
}

TEST_F(ThreeBandEQTest, ResetToDefaultsRestoresTheInitialValues)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    eq.GetTrim().SetValue(Int(-100), Object::DIRECT);
    eq.GetMidFrequency().SetValue(Int(500), Object::DIRECT);
    eq.GetHighGain().SetValue(Int(-40), Object::DIRECT);
    eq.ResetToDefaults();
    EXPECT_FALSE(eq.GetEnable().IsOn());
    EXPECT_EQ(eq.GetTrim().GetIntValue(), 0);
    // The default is the frequency given at construction, not the 100 Hz that recalling a message
    // without the field would give.
    EXPECT_EQ(eq.GetMidFrequency().GetIntValue(), 3200);
    EXPECT_EQ(eq.GetHighGain().GetIntValue(), 0);
    EXPECT_FALSE(eq.GetHighGain().IsEnabled());
}

TEST_F(ThreeBandEQTest, TheSubratePassAllocatesNothingAndTakesNoBlockingLock)
{
    EffectRackThreeBandEQ eq;
    SetEnable(eq, true);
    struct Counts {
        // Both counts start at 1, so a body that did not run cannot pass for one that allocated
        // and locked nothing.
        std::uint64_t allocations = 1;
        std::uint64_t blockingLocks = 1;
    };
    // Runs `body` on the audio thread, counting there.
    auto counted = [&](const std::function<void()>& body) {
        Counts counts;
        RunOnAudioThread([&] {
            // The thread is marked before counting starts and unmarked only after both results are
            // read, so the counts belong to this thread and to the body.
            Testing::AllocationCounter::MarkCurrentThread(true);
            Testing::LockCounter::Reset();
            Testing::AllocationCounter::SetCountingMarkedThreads(true);
            Testing::AllocationCountingScope counting;
            body();
            counts.allocations = counting.GetCount();
            Testing::AllocationCounter::SetCountingMarkedThreads(false);
            counts.blockingLocks = Testing::LockCounter::GetMarkedThreadsBlockingLocks();
            Testing::AllocationCounter::MarkCurrentThread(false);
        });
        return counts;
    };
    const Counts starting = counted([&] {
        eq.Activate();
        RunBlocks(eq, 3);
    });
    EXPECT_EQ(Committed(), kCost);
    SetEnable(eq, false);
    const Counts stopping = counted([&] {
        // More than the 21 passes a release needs, so giving the cost back falls inside the
        // counted part.
        RunBlocks(eq, 25);
        eq.Deactivate();
    });
    // With no budget the third run takes the failure path, which posts the switch-off edit from
    // the audio thread. The edit is carried out later by DrainEdits, outside the counting.
    SetBudget(0);
    SetEnable(eq, true);
    const Counts failing = counted([&] {
        eq.Activate();
        RunBlocks(eq, 3);
        eq.Deactivate();
    });
    for (const Counts& counts : {starting, stopping, failing}) {
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.blockingLocks, 0u);
    }
    EXPECT_EQ(Committed(), 0u);
    DrainEdits();
    EXPECT_FALSE(eq.GetEnable().IsOn());
}

} // namespace ThreeBandEQTests
} // namespace Quorvane
