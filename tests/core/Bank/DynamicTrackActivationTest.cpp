#include <gtest/gtest.h>

#include "TestSupport/DrainEditsOnEditThread.h"
#include "TestSupport/RunOnAudioThread.h"
#include "core/Bank/TrackSoundingRig.h"

namespace Quorvane::Testing {
namespace {

class DynamicTrackActivationTest : public TrackSoundingRig {
protected:
    DynamicTrackActivationTest() { performance.sounding = true; }

    // Activates the aux track through its own request, as the sub-rate pass
    // and the "Edit Transaction" thread do.
    void ActivateAux()
    {
        Dynamic(kAux).TriggerDeferredActivation();
        ASSERT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kActivationRequested);
        DrainEditsOnEditThread(context);
        ASSERT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::RUNNING);
    }
    // Blocks of the aux track alone until it asks for its deactivation;
    // false when it never does within `limit` blocks.
    bool RunUntilDeactivationIsAsked(int limit)
    {
        for (int i = 0; i < limit; ++i) {
            context.GetSubrateBlockCount().Advance();
            Dynamic(kAux).ProcessSubRate();
            if (Dynamic(kAux).GetRequest() == DynamicTrack::kDeactivationRequested)
                return true;
        }
        return false;
    }
};

TEST_F(DynamicTrackActivationTest, TheEditThreadBuildsAndInstallsTheRequestedData)
{
    ActivateAux();
    SoundingTrackData* data = TrackOf(kAux).GetCurrentSoundingData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
    EXPECT_EQ(data->GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(Dynamic(kAux).GetSoundingChannelSlot(), data->GetTrackSlot());
    // A second request while running asks nothing.
    Dynamic(kAux).TriggerDeferredActivation();
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
}

// A request whose task the full ring refused is taken back, so that the
// next block asks again.
TEST_F(DynamicTrackActivationTest, ARefusedTaskLeavesTheTrackAbleToActivate)
{
    RunOnAudioThread(context, [&] {
        SubrateTaskQueue& queue = context.GetSubrateTaskQueue();
        while (queue.PostFromAudio(kNoObjectId, [] {})) {
        }
        Dynamic(kAux).TriggerDeferredActivation();
        EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
    });
    DrainEditsOnEditThread(context);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::OFF);

    RunOnAudioThread(context, [&] { Dynamic(kAux).TriggerDeferredActivation(); });
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kActivationRequested);
    DrainEditsOnEditThread(context);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_NE(TrackOf(kAux).GetCurrentSoundingData(), nullptr);
}

TEST_F(DynamicTrackActivationTest, ARefusedDeactivationIsAskedAgain)
{
    ActivateAux();
    RunOnAudioThread(context, [&] {
        SubrateTaskQueue& queue = context.GetSubrateTaskQueue();
        while (queue.PostFromAudio(kNoObjectId, [] {})) {
        }
        Dynamic(kAux).DeactivateSubRateDeferred(false);
        EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
    });
    DrainEditsOnEditThread(context);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::RUNNING);
    RunOnAudioThread(context, [&] { Dynamic(kAux).DeactivateSubRateDeferred(false); });
    DrainEditsOnEditThread(context);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::OFF);
}

// Switching "Enable" Off fades the track over 18 blocks; its data are then
// removed by the "Edit Transaction" thread.
TEST_F(DynamicTrackActivationTest, DisablingAnActiveTrackFadesItAndTheEditThreadRemovesItsData)
{
    ActivateAux();
    SoundingTrackData* data = TrackOf(kAux).GetCurrentSoundingData();
    ASSERT_NE(data, nullptr);
    const int slotsBefore = mixer.GetChannelAllocator().GetUsedCount();

    TrackOf(kAux).GetEnable().SetValue(TrackValue(0), Object::DIRECT);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::DEACTIVATION_PENDING);
    EXPECT_TRUE(data->IsRestartPending());  // the forced-release fade

    // Enabling it again before the removal builds nothing new.
    TrackOf(kAux).GetEnable().SetValue(TrackValue(1), Object::DIRECT);
    TrackOf(kAux).GetEnable().SetValue(TrackValue(0), Object::DIRECT);

    ASSERT_TRUE(RunUntilDeactivationIsAsked(4 * static_cast<int>(DynamicTrack::kDisableWakeBlocks)));
    EXPECT_EQ(data->GetLevel(), 0);
    EXPECT_NE(TrackOf(kAux).GetCurrentSoundingData(), nullptr);  // not in the audio pass

    DrainEditsOnEditThread(context);
    EXPECT_EQ(TrackOf(kAux).GetCurrentSoundingData(), nullptr);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
    EXPECT_EQ(mixer.GetChannelAllocator().GetUsedCount(), slotsBefore - 1);

    // Disabled, it asks for nothing; enabled, the next block asks again.
    Dynamic(kAux).ProcessSubRate();
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
    TrackOf(kAux).GetEnable().SetValue(TrackValue(1), Object::DIRECT);
    Dynamic(kAux).ProcessSubRate();
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kActivationRequested);
}

TEST_F(DynamicTrackActivationTest, AnEnableSwitchOfAPerformanceThatDoesNotSoundChangesNothing)
{
    ActivateAux();
    performance.sounding = false;
    TrackOf(kAux).GetEnable().SetValue(TrackValue(0), Object::DIRECT);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::RUNNING);
}

TEST_F(DynamicTrackActivationTest, ATypeChangeRemovesTheOldTracksData)
{
    ActivateAux();
    Dynamic(kAux).GetTrackTypeParameter().SetValue(TrackValue(static_cast<int>(TrackType::Instrument)),
                                                   Object::DIRECT);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(TrackOf(kAux).GetCurrentSoundingData(), nullptr);
    EXPECT_EQ(mixer.GetChannelAllocator().GetUsedCount(), 0);
}

TEST_F(DynamicTrackActivationTest, AWaitingActivationAskedToDeactivateDeactivatesOnceItRuns)
{
    RecordingTrackData* data = NewData(kAux);
    delete Dynamic(kAux).ActivateWithSoundingData(data, 0);
    Dynamic(kAux).SetActivationState(DelayedActivationBase::WAITING_FOR_RESOURCES);
    Dynamic(kAux).SetActivationStamp(context.GetBlockCount() + 1);
    TrackOf(kAux).GetEnable().SetValue(TrackValue(0), Object::DIRECT);
    EXPECT_TRUE(Dynamic(kAux).GetDeactivateAfterActivation());
    ASSERT_TRUE(RunUntilDeactivationIsAsked(4));
    DrainEditsOnEditThread(context);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::OFF);
}

// No fixed mixer cost: "Enable" goes Off without an undo entry and the track
// goes back to Off through its disable.
TEST_F(DynamicTrackActivationTest, ATrackWhoseFixedCostDoesNotFitSwitchesItselfOff)
{
    context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 0);
    const int undoBefore = performance.undo.GetNumTransactions();
    Dynamic(kAux).TriggerDeferredActivation();
    DrainEditsOnEditThread(context);
    EXPECT_FALSE(TrackOf(kAux).GetEnable().IsOn());
    EXPECT_EQ(performance.undo.GetNumTransactions(), undoBefore);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::DEACTIVATION_PENDING);

    ASSERT_TRUE(RunUntilDeactivationIsAsked(4 * static_cast<int>(DynamicTrack::kDisableWakeBlocks)));
    DrainEditsOnEditThread(context);
    EXPECT_EQ(Dynamic(kAux).GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(TrackOf(kAux).GetCurrentSoundingData(), nullptr);
    // Disabled, it asks for nothing more.
    Dynamic(kAux).ProcessSubRate();
    EXPECT_EQ(Dynamic(kAux).GetRequest(), DynamicTrack::kNoRequest);
}

} // namespace
} // namespace Quorvane::Testing
