/*
 * Drives an audio track's sounding data through its life: taking a track slot and a fixed mixer
 * cost, waiting for a free slot, releasing, fading and giving both back. The fixture builds the
 * data on the rig's aux track; tests move time by handing raw pointers to Block and deliver MIDI
 * through Send. Slots, mixer budget and block count belong to the rig and are shared within a
 * test, so one data's deactivation lets a waiting one run. Later tests cover the channel value
 * sets, the filter switches and how keys and pedals delay a release.
 */
#include "Bank/SoundingAudioTrackData.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Context/FixedCostMutex.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"
#include "core/Bank/SoundingTrackDataRig.h"

namespace Quorvane::Testing {
namespace {

using State = SstStateMachine::SstState;
using TrackerState = FixedCostAllocationTrackerBase::State;

class SoundingAudioTrackDataTest : public SoundingTrackDataRig {
protected:
    std::unique_ptr<SoundingAudioTrackData> Make(const ChannelValuesBase* trackValues = nullptr)
    {
        return std::make_unique<SoundingAudioTrackData>(Aux(), true, trackValues);
    }
    // `count` data, each activated in turn.
    std::vector<std::unique_ptr<SoundingAudioTrackData>> MakeActivated(int count)
    {
        // Each data is activated before the next is built, so slots are handed out in index order:
        // data[0] gets slot 0, data[7] gets slot 7, and a ninth finds none left and waits. Tests
        // rely on this match between index and slot.
        std::vector<std::unique_ptr<SoundingAudioTrackData>> data;
        for (int i = 0; i < count; ++i) {
            data.push_back(Make());
            data.back()->Activate(0);
        }
        return data;
    }
    // The pointers are borrowed in the order of the owning vector. They are rebuilt for each Block
    // call, so data added since the last call is included and nothing dangles once the owners are
    // cleared.
    static std::vector<SoundingAudioTrackData*> Raw(const std::vector<std::unique_ptr<SoundingAudioTrackData>>& data)
    {
        std::vector<SoundingAudioTrackData*> raw;
        for (const auto& d : data)
            raw.push_back(d.get());
        return raw;
    }
    void Send(SoundingTrackData& data, int status, int data1, int data2)
    {
        data.HandleMidiMessage(0, MidiMessage(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                                              static_cast<std::uint8_t>(data2)));
    }
};

TEST_F(SoundingAudioTrackDataTest, ActivationWithAFreeSlotRunsAtOnceAndDeactivationGivesEverythingBack)
{
    auto data = Make();
    // Clears marks left by building the data, so that the check after activation sees what
    // Activate itself did. The check consumes the flag again, which lets the last one prove that
    // Deactivate marks the performance too.
    performance.dirtyFlag.Consume();
    data->Activate(0);

    EXPECT_EQ(data->GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(data->GetTrackSlot(), 0);
    EXPECT_TRUE(Slots().IsUsed(0));
    // With a free slot the cost goes straight to committed within Activate; no block has to run in
    // between.
    EXPECT_EQ(data->GetMixerCost().GetState(), TrackerState::COMMITTED);
    EXPECT_EQ(MixerBudget().committed, SoundingTrackData::kFixedMixerCost);
    EXPECT_EQ(data->GetHeldTrackSlots(), 1);
    EXPECT_EQ(data->GetHeldCosts().mixer, static_cast<int>(SoundingTrackData::kFixedMixerCost));
    EXPECT_EQ(Slots().GetWaitingCount(), 0);
    EXPECT_TRUE(performance.dirtyFlag.Consume());

    data->Deactivate();
    EXPECT_EQ(data->GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(data->GetTrackSlot(), SoundingTrackData::kNoTrackSlot);
    EXPECT_EQ(Slots().GetUsedCount(), 0);
    // Both halves of the budget are checked, since a cost that merely moved from committed to
    // reserved would still block other tracks.
    EXPECT_EQ(MixerBudget().committed, 0u);
    EXPECT_EQ(MixerBudget().reserved, 0u);
    EXPECT_EQ(data->GetState(), State::Inactive);
    EXPECT_EQ(data->GetHeldTrackSlots(), 0);
    EXPECT_TRUE(performance.dirtyFlag.Consume());
}

TEST_F(SoundingAudioTrackDataTest, ANinthActivationWaitsAndCompletesOnTheFirstBlockAfterASlotIsFreed)
{
    auto data = MakeActivated(9);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[static_cast<std::size_t>(i)]->GetTrackSlot(), i);
    SoundingAudioTrackData& ninth = *data[8];
    EXPECT_EQ(ninth.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    // The stamp is set kWaitBlocks ahead of the current block. The waiting data already reports
    // one held slot, because its reservation counts before a slot number is assigned.
    EXPECT_EQ(ninth.GetActivationStamp(), context.GetBlockCount() + SoundingTrackData::kWaitBlocks);
    EXPECT_TRUE(ninth.IsCountedReservation());
    EXPECT_EQ(ninth.GetHeldTrackSlots(), 1);
    EXPECT_EQ(Slots().GetWaitingCount(), 1);

    // A block that frees nothing must leave the wait as it is; otherwise the completion below
    // could come from time passing rather than from the freed slot.
    Block(Raw(data));
    EXPECT_EQ(ninth.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);

    // Deactivation frees slot 3 but does not itself start the waiting data; that happens when the
    // next block processes it. data[3] stays in the list although it is off, and does not compete
    // for its old slot.
    data[3]->Deactivate();
    Block(Raw(data));
    EXPECT_EQ(ninth.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(ninth.GetTrackSlot(), 3);
    EXPECT_FALSE(ninth.IsCountedReservation());
    EXPECT_EQ(Slots().GetWaitingCount(), 0);
    // Seven of the first eight still hold slots and the ninth has taken slot 3, which makes eight
    // again.
    EXPECT_EQ(Slots().GetUsedCount(), 8);
}

TEST_F(SoundingAudioTrackDataTest, WaitingReservationsReachingTheFreeSlotsKillTheOldestTransitioningSound)
{
    // Eight data fill the slots, so a single further reservation already reaches the number of
    // free slots, which is zero.
    auto data = MakeActivated(8);
    data[2]->BeginRelease();  // listed first: the oldest in transition
    data[5]->BeginRelease();
    ASSERT_EQ(manager.GetTransitionCount(), 2u);

    data.push_back(Make());
    SoundingAudioTrackData& waiting = *data.back();
    // Killing happens inside Activate: one waiting reservation needs one slot, so data[2] is
    // killed and data[5], released later, goes on. The kill counts as a pending release, a slot
    // that is on its way back but not free yet.
    waiting.Activate(0);
    EXPECT_EQ(waiting.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    EXPECT_TRUE(data[2]->IsKilled());
    EXPECT_FALSE(data[5]->IsKilled());
    EXPECT_EQ(Slots().GetPendingReleaseCount(), 1);

    // The killed sound fades within blocks; its track then deactivates it
    // (pruning), which gives the slot back.
    int blocks = 0;
    // The limit of ten blocks turns a fade that never ends into a failed assertion instead of an
    // endless loop.
    while (data[2]->GetState() != State::Finished && blocks < 10) {
        Block(Raw(data));
        ++blocks;
    }
    ASSERT_EQ(data[2]->GetState(), State::Finished);
    // Finished means silent, not freed: the slot stays taken until Deactivate is called, so the
    // waiting data cannot start yet.
    EXPECT_EQ(waiting.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    data[2]->Deactivate();
    EXPECT_EQ(Slots().GetPendingReleaseCount(), 0);
    Block(Raw(data));
    EXPECT_EQ(waiting.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(waiting.GetTrackSlot(), 2);
}

TEST_F(SoundingAudioTrackDataTest, ADataReleasedWhileWaitingNeverTakesASlotAndGivesItsReservationBack)
{
    auto data = MakeActivated(9);
    SoundingAudioTrackData& ninth = *data[8];
    // The release reaches a data that has no slot and has made no sound, so there is nothing to
    // fade: the next block switches it off instead of leaving it in the queue.
    ninth.BeginRelease();
    Block(Raw(data));
    EXPECT_EQ(ninth.GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(Slots().GetWaitingCount(), 0);
    EXPECT_EQ(ninth.GetHeldTrackSlots(), 0);
    // Committed and reserved are added so that the ninth's share is missed wherever it was booked;
    // exactly eight costs may remain.
    EXPECT_EQ(MixerBudget().committed + MixerBudget().reserved, 8u * SoundingTrackData::kFixedMixerCost);

    // Frees a slot after the ninth has given up. If it were still queued, this block would hand it
    // slot 0.
    data[0]->Deactivate();
    Block(Raw(data));
    EXPECT_EQ(ninth.GetTrackSlot(), SoundingTrackData::kNoTrackSlot);
    EXPECT_FALSE(Slots().IsUsed(0));
}

TEST_F(SoundingAudioTrackDataTest, AFixedMixerCostThatDoesNotFitSwitchesTheTrackOffWithoutUndo)
{
    // The budget has room for exactly one track: the first data uses it up, and the second fails
    // on cost while slots are still free.
    context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, SoundingTrackData::kFixedMixerCost);
    auto first = Make();
    first->Activate(0);
    ASSERT_EQ(first->GetActivationState(), DelayedActivationBase::RUNNING);
    // The switch must be on here, so that finding it off later can be put down to the second
    // activation.
    ASSERT_TRUE(Aux().GetEnable().IsOn());

    auto second = Make();
    second->Activate(0);
    // A missing slot makes a data wait, but a cost that does not fit ends the attempt at once: no
    // reservation stays behind and the track's enable goes off. That change leaves no undo step,
    // as the user did not make it.
    EXPECT_EQ(second->GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(second->GetMixerCost().GetState(), TrackerState::NONE);
    EXPECT_EQ(second->GetTrackSlot(), SoundingTrackData::kNoTrackSlot);
    EXPECT_EQ(Slots().GetWaitingCount(), 0);
    EXPECT_FALSE(Aux().GetEnable().IsOn());
    EXPECT_FALSE(performance.undo.CanUndo());
    EXPECT_EQ(MixerBudget().committed, SoundingTrackData::kFixedMixerCost);
}

TEST_F(SoundingAudioTrackDataTest, ARunningUntilBlockDataDeactivatesOnceThatBlockHasPassed)
{
    auto data = MakeActivated(1);
    SoundingAudioTrackData& d = *data[0];
    d.SetActivationState(DelayedActivationBase::DEACTIVATION_PENDING);
    // With the count at N the stamp is N + 1. The first block reaches N + 1 and the data still
    // runs; the second goes beyond it and the data is switched off.
    d.SetActivationStamp(context.GetBlockCount() + 1);
    Block(Raw(data));  // the wake block itself
    EXPECT_EQ(d.GetActivationState(), DelayedActivationBase::DEACTIVATION_PENDING);
    Block(Raw(data));
    EXPECT_EQ(d.GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_EQ(Slots().GetUsedCount(), 0);
}

TEST_F(SoundingAudioTrackDataTest, ADeactivationAskedForWhileWaitingHappensAsSoonAsItCompletes)
{
    auto data = MakeActivated(9);
    SoundingAudioTrackData& ninth = *data[8];
    // The request is only noted while the data waits. When slot 0 comes free, one block both
    // completes the activation and carries out the request, so seven slots stay used and the flag
    // is cleared for a later activation.
    ninth.SetDeactivateAfterActivation(true);
    data[0]->Deactivate();
    Block(Raw(data));
    EXPECT_EQ(ninth.GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_FALSE(ninth.GetDeactivateAfterActivation());
    EXPECT_EQ(Slots().GetUsedCount(), 7);
}

// Another thread holds FixedCostMutex (a control thread's cost work) until
// Let() is called.
class CostMutexHeldElsewhere {
public:
    CostMutexHeldElsewhere()
        : mThread([this] {
              // The mutex is recursive, so locking it on the test's own thread would not keep that
              // thread out; a second thread has to own it.
              std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
              mHeld.set_value();
              mLet.get_future().wait();
          })
    {
        // Returns only once the other thread owns the mutex, so a test can rely on it being held
        // from the next statement on.
        mHeld.get_future().wait();
    }
    ~CostMutexHeldElsewhere() { Let(); }
    void Let()
    {
        // Makes a second call harmless: the destructor calls Let again after an explicit call, and
        // setting a promise twice would throw. The join means that the mutex has been released
        // when Let returns.
        if (mThread.joinable()) {
            mLet.set_value();
            mThread.join();
        }
    }

private:
    std::promise<void> mHeld;
    std::promise<void> mLet;
    // Declared last on purpose. Members are built in declaration order and the thread uses both
    // promises as soon as it starts, so they must exist before it.
    std::thread mThread;
};

TEST_F(SoundingAudioTrackDataTest, WithTheCostMutexHeldElsewhereActivationAndReleaseWaitForALaterBlock)
{
    // Starts with an empty list, because Make is needed here without the Activate that would
    // already have run with the mutex free.
    auto data = MakeActivated(0);
    data.push_back(Make());
    SoundingAudioTrackData& d = *data[0];
    {
        CostMutexHeldElsewhere held;
        d.Activate(0);
        EXPECT_EQ(d.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
        // Activate does not block on the mutex. It books no cost and leaves the data waiting, and
        // each later block tries again; the block inside this scope fails the same way.
        EXPECT_EQ(d.GetMixerCost().GetState(), TrackerState::NONE);
        Block(Raw(data));
        EXPECT_EQ(d.GetActivationState(), DelayedActivationBase::WAITING_FOR_RESOURCES);
    }
    Block(Raw(data));
    ASSERT_EQ(d.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(d.GetTrackSlot(), 0);

    {
        CostMutexHeldElsewhere held;
        // The data is off at once, but its slot and cost cannot be given back without the mutex.
        // IsReleasePending marks that debt, and the first block after the mutex is free settles
        // it.
        d.Deactivate();
        EXPECT_EQ(d.GetActivationState(), DelayedActivationBase::OFF);
        EXPECT_TRUE(d.IsReleasePending());
        EXPECT_TRUE(Slots().IsUsed(0));
    }
    Block(Raw(data));
    EXPECT_FALSE(d.IsReleasePending());
    EXPECT_EQ(Slots().GetUsedCount(), 0);
    EXPECT_EQ(MixerBudget().committed, 0u);
}

TEST_F(SoundingAudioTrackDataTest, DestructionGivesBackWhatADeferredReleaseStillHeld)
{
    auto data = MakeActivated(1);
    {
        CostMutexHeldElsewhere held;
        data[0]->Deactivate();
    }
    ASSERT_TRUE(data[0]->IsReleasePending());
    // No block runs between the deferred release and this line, so the destructor itself must give
    // back the slot and the cost.
    data.clear();
    EXPECT_EQ(Slots().GetUsedCount(), 0);
    EXPECT_EQ(MixerBudget().committed + MixerBudget().reserved, 0u);
}

// ----- Channel values -----

struct FilterCase {
    bool damper;
    bool other;
};

class SoundingAudioTrackDataFilterTest : public SoundingAudioTrackDataTest,
                                         public testing::WithParamInterface<FilterCase> {};

TEST_P(SoundingAudioTrackDataFilterTest, TheSetsFollowTheTrackOnlyWhereItsSwitchesSay)
{
    const FilterCase c = GetParam();
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetDefault();
    // Stands for the track's live values. Controllers 64 and 7 get values of their own so that a
    // copy from the track can be told from the prototype's default.
    ChannelValues live;
    live.CopyFromPrototype(prototype);
    live.SetController(64, 127);
    live.SetController(7, 10);
    // The switches are set before the data is built, because the sets are already filtered when
    // they are first filled.
    Aux().GetEnableDamper().SetValue(ParameterValue(std::int32_t{c.damper}), Object::DIRECT);
    Aux().GetEnableOtherControllers().SetValue(ParameterValue(std::int32_t{c.other}), Object::DIRECT);

    auto data = Make(&live);
    for (ChannelValues* set : {&data->GetCurrentValues(), &data->GetPreviousValues()}) {
        EXPECT_EQ(set->GetController(64), c.damper ? 127 : prototype.GetController(64));
        EXPECT_EQ(set->GetController(7), c.other ? 10 : prototype.GetController(7));
    }
    EXPECT_EQ(data->GetCurrentValues().GetSetIndex(), 0);
    EXPECT_EQ(data->GetPreviousValues().GetSetIndex(), 1);

    // Incoming MIDI is filtered the same way; notes always pass.
    data->Activate(0);
    Send(*data, 0xB0, 7, 55);
    Send(*data, 0xB0, 64, 90);
    Send(*data, 0x90, 60, 100);
    EXPECT_EQ(data->GetCurrentValues().GetController(7), c.other ? 55 : prototype.GetController(7));
    EXPECT_EQ(data->GetCurrentValues().GetController(64), c.damper ? 90 : prototype.GetController(64));
    EXPECT_TRUE(data->GetCurrentValues().AreKeysHeld());

    // Switching both on and refreshing takes the track's values where a
    // switch changed; the held key stays.
    Aux().GetEnableDamper().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    Aux().GetEnableOtherControllers().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    data->RefreshChannelValues();
    // Refreshing takes the track's value only where a switch has changed. With damper off and
    // other on, controller 64 moves from the default to the track's 127, while controller 7 keeps
    // the received 55 and does not fall back to 10.
    EXPECT_EQ(data->GetCurrentValues().GetController(64), c.damper ? 90 : 127);
    EXPECT_EQ(data->GetCurrentValues().GetController(7), c.other ? 55 : 10);
    EXPECT_TRUE(data->GetCurrentValues().AreKeysHeld());
    EXPECT_FALSE(data->IsReleased());
    data->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Switches, SoundingAudioTrackDataFilterTest,
                         testing::Values(FilterCase{true, true}, FilterCase{false, true}, FilterCase{true, false},
                                         FilterCase{false, false}));

TEST_F(SoundingAudioTrackDataTest, LatchCopiesTheCurrentSetAndResetGoesBackToTheDefaults)
{
    auto data = Make();
    data->Activate(0);
    Send(*data, 0x90, 62, 90);
    Send(*data, 0xB0, 1, 33);
    // Incoming MIDI changes the current set alone; the previous set follows when it is latched.
    EXPECT_FALSE(data->GetPreviousValues().AreKeysHeld());
    data->LatchChannelValues();
    EXPECT_TRUE(data->GetPreviousValues().AreKeysHeld());
    EXPECT_EQ(data->GetPreviousValues().lastNote, 62);
    EXPECT_EQ(data->GetPreviousValues().GetController(1), 33);

    data->ResetChannelValues();
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetDefault();
    for (ChannelValues* set : {&data->GetCurrentValues(), &data->GetPreviousValues()}) {
        EXPECT_FALSE(set->AreKeysHeld());
        EXPECT_EQ(set->GetController(1), prototype.GetController(1));
    }
    // Although a note was received, an audio data counts no voice clusters and no started notes.
    EXPECT_EQ(data->GetActiveVoiceClusterCount(), 0);
    EXPECT_FALSE(data->HasStartedNotes());
    EXPECT_EQ(&data->GetMixerMidiControl(), &Aux().GetMixerMidiControl());
    data->Deactivate();
}

// ----- Release and hold -----

struct PedalCase {
    bool keyHeld;
    int damper;
    int sostenuto;
    bool released;
};

class SoundingAudioTrackDataPedalTest : public SoundingAudioTrackDataTest,
                                        public testing::WithParamInterface<PedalCase> {};

TEST_P(SoundingAudioTrackDataPedalTest, IsReleasedOnlyWithNoKeyAndBothPedalsUp)
{
    const PedalCase c = GetParam();
    auto data = Make();
    data->Activate(0);
    if (c.keyHeld)
        Send(*data, 0x90, 60, 100);
    // Controller 64 is the damper and 66 the sostenuto.
    Send(*data, 0xB0, 64, c.damper);
    Send(*data, 0xB0, 66, c.sostenuto);
    EXPECT_EQ(data->IsReleased(), c.released);
    data->Deactivate();
}

// The cases sit on both sides of each threshold: a damper of 79 is up and 80 is down, while the
// sostenuto is already down at 64. A held key is enough by itself to prevent release.
INSTANTIATE_TEST_SUITE_P(Pedals, SoundingAudioTrackDataPedalTest,
                         testing::Values(PedalCase{false, 79, 63, true}, PedalCase{false, 80, 63, false},
                                         PedalCase{false, 79, 64, false}, PedalCase{true, 0, 0, false},
                                         PedalCase{false, 0, 0, true}));

TEST_F(SoundingAudioTrackDataTest, AReleasedHeldDataStartsItsHoldOnceTheLastKeyAndPedalAreUp)
{
    auto data = Make();
    data->Activate(0);
    Send(*data, 0x90, 60, 100);
    Send(*data, 0xB0, 64, 127);
    data->BeginRelease();
    // The release is remembered while something is held. The hold then starts from the MIDI
    // message that lifts the last key or pedal, with no block needed.
    EXPECT_EQ(data->GetState(), State::ReleasedHeld);

    Send(*data, 0x80, 60, 64);
    EXPECT_EQ(data->GetState(), State::ReleasedHeld);  // the damper still holds
    Send(*data, 0xB0, 64, 0);
    EXPECT_EQ(data->GetState(), State::Holding);
    data->Deactivate();
}

TEST_F(SoundingAudioTrackDataTest, AReleasedAudioDataWithNothingHeldFadesQuickly)
{
    auto data = MakeActivated(1);
    data[0]->BeginRelease();
    // With no key or pedal down the data skips the held and holding states and fades at once. The
    // three extra blocks leave room around the fade length.
    EXPECT_EQ(data[0]->GetState(), State::FadingOut);
    for (int i = 0; i < SstStateMachine::kQuickFadeBlocks + 3; ++i)
        Block(Raw(data));
    EXPECT_EQ(data[0]->GetState(), State::Finished);
    data[0]->Deactivate();
}

TEST_F(SoundingAudioTrackDataTest, TheEffectRackSoundsOnTheDatasSlotAndChannel)
{
    auto data = Make();
    TrackEffectRack::SoundingData& rackData = *data;
    // Before activation there is no slot, so the rack must see kNoChannel instead of a channel
    // number that another track may be using.
    EXPECT_EQ(rackData.GetMixerChannel(), TrackEffectRack::kNoChannel);
    data->Activate(0);
    ASSERT_NE(data->GetTrackSlot(), SoundingTrackData::kNoTrackSlot);
    EXPECT_EQ(rackData.GetMixerChannel(), data->GetTrackSlot());
    EXPECT_EQ(rackData.GetSoundingSlot(), data->GetPerformanceSlot());
    // The rack's effects are modulated by the current channel values.
    EXPECT_EQ(rackData.GetRackVoiceVector(), static_cast<const ModulationSourceData*>(&data->GetCurrentValues()));
    // The sets name the performance (none here: the tests' stand-in is no
    // modulation owner) to the modulation sources.
    EXPECT_EQ(data->GetCurrentValues().GetOwnerData(), nullptr);
    data->Deactivate();
}

} // namespace
} // namespace Quorvane::Testing
