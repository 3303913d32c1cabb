#include "Bank/SoundingTrackData.h"

#include <mutex>

#include "Bank/SstManager.h"
#include "Bank/Track.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Mixer/DirtyFlag.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "SubRate/Modulation/ChannelValuesPrototype.h"

namespace Quorvane {

namespace {

// The two locks under which the track-slot counters, the mixer cost and the
// slot change: the global activation mutex first, FixedCostMutex second.
// Both are only tried, so the sub-rate side never waits for a control
// thread; `Wait` (control side, destruction) takes them blocking.
class CounterLocks {
public:
    CounterLocks(Context& context, bool wait)
        : mActivation(context.GetActivationMutex(), std::defer_lock), mCost(FixedCostMutex(), std::defer_lock)
    {
        if (wait) {
            mActivation.lock();
            mCost.lock();
            return;
        }
        if (mActivation.try_lock() && !mCost.try_lock())
            mActivation.unlock();
    }

    bool IsHeld() const { return mActivation.owns_lock() && mCost.owns_lock(); }

private:
    std::unique_lock<std::mutex> mActivation;
    std::unique_lock<std::recursive_mutex> mCost;
};

bool IsReleasedState(SstStateMachine::SstState state)
{
    return state == SstStateMachine::ReleasedHeld || state == SstStateMachine::Holding ||
           state == SstStateMachine::FadingOut;
}

// What a reservation step came to.
enum class Reservation { Busy, NoCost, Wait, Ready };

} // namespace

// ----- Channel values -----

SoundingTrackData::SoundingTrackDataChannelValuesBase::SoundingTrackDataChannelValuesBase(
    Track& track, const ChannelValuesBase* trackValues, std::uint8_t setIndex)
    : mTrack(track), mTrackValues(trackValues != nullptr ? trackValues : &track.GetTrackChannelValues()),
      mSetIndex(setIndex)
{
    // The modulation sources of the track read the performance (its vector
    // envelope) through the set.
    owner = dynamic_cast<const ChannelOwnerData*>(track.GetTrackPerformance());
    Refresh();
}

void SoundingTrackData::SoundingTrackDataChannelValuesBase::Refresh()
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetDefault();
    SetReceiveFlags(mTrack.GetEnableDamper().IsOn(), mTrack.GetEnableOtherControllers().IsOn(), prototype,
                    *mTrackValues);
}

void SoundingTrackData::SoundingTrackDataChannelValuesBase::UpdateFilters()
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetDefault();
    UpdateReceiveFlags(mTrack.GetEnableDamper().IsOn(), mTrack.GetEnableOtherControllers().IsOn(), prototype,
                       *mTrackValues);
}

void SoundingTrackData::SoundingTrackDataChannelValuesBase::ResetToDefaults()
{
    CopyFromPrototype(ChannelValuesPrototype::GetDefault());
}

void SoundingTrackData::SoundingTrackDataChannelValuesBase::LatchFrom(const ChannelValuesBase& source)
{
    heldNotes = source.heldNotes;
    heldNoteCount = source.heldNoteCount;
    lastNote = source.lastNote;
    lastVelocity = source.lastVelocity;
    lastReleaseVelocity = source.lastReleaseVelocity;
    controllerValues = source.controllerValues;
    controllerReceived = source.controllerReceived;
    polyPressure = source.polyPressure;
    controllerLanes = source.controllerLanes;
    pitchBendValue = source.pitchBendValue;
    aftertouchValue = source.aftertouchValue;
    highResolution = source.highResolution;
    pitchBend = source.pitchBend;
    aftertouch = source.aftertouch;
    gate = source.gate;
    gatePlusDamper = source.gatePlusDamper;
    noteOnTrigger = source.noteOnTrigger;
    noteOnTriggerPlusDamper = source.noteOnTriggerPlusDamper;
    heldFlagCountdown = source.heldFlagCountdown;
    gateRestartCountdown = source.gateRestartCountdown;
    releaseBlock = source.releaseBlock;
}

// ----- Construction -----

SoundingTrackData::SoundingTrackData(Track& track, TrackEffectRack* effectRack, bool active)
    : SstStateMachine(active, &track.GetContext()),
      mTrack(track),
      mEffectRack(effectRack),
      mPerformance(track.GetTrackPerformance()),
      mDataContext(track.GetContext()),
      mMixerCost(track.GetContext().GetSystemCost(), "SoundingTrackData")
{
}

SoundingTrackData::~SoundingTrackData()
{
    // Control side: whatever is still held goes back now, waiting for the
    // locks if need be, and the machine leaves the transition list under the
    // activation mutex.
    CounterLocks locks(mDataContext, true);
    Mixer* mixer = Mixer::Find(mDataContext);
    if (mTrackSlot != kNoTrackSlot && mixer != nullptr) {
        mixer->FreeChannel(mTrackSlot);
        mixer->GetChannelAllocator().RemovePendingRelease(1);
    }
    if (mCountedReservation && mixer != nullptr) {
        mixer->GetChannelAllocator().RemovePendingRelease(1);
        mixer->GetChannelAllocator().RemoveWaiting(1);
    }
    mTrackSlot = kNoTrackSlot;
    mCountedReservation = false;
    mMixerCost.Release();
    Reset();
}

// ----- SstStateMachine -----

SstHeldCosts SoundingTrackData::GetHeldCosts() const
{
    SstHeldCosts costs;
    costs.mixer = static_cast<int>(mMixerCost.GetAmount());
    return costs;
}

int SoundingTrackData::GetHeldTrackSlots() const
{
    if (mTrackSlot != kNoTrackSlot)
        return 1;
    return mCountedReservation ? 1 : 0;
}

int SoundingTrackData::GetHeldEffectSlots() const
{
    return mEffectRack != nullptr ? mEffectRack->GetInsertEffects().CountActiveSlots() : 0;
}

// ----- Activation -----

void SoundingTrackData::Activate(int argument)
{
    // An activated data is not activated twice.
    if (GetActivationState() != OFF)
        return;
    mActivationArgument = argument;
    mReservePending = false;
    // A release still waiting for its locks is completed first, so that the
    // counts stay right.
    if ((mReleasePending && !TryRelease()) || !TryReserve()) {
        // The locks were taken: the reservation is made in a later block.
        mReservePending = true;
        SetActivationState(WAITING_FOR_RESOURCES);
        SetActivationStamp(mDataContext.GetBlockCount() + kWaitBlocks);
    }
}

bool SoundingTrackData::TryReserve()
{
    Reservation result = Reservation::Busy;
    {
        CounterLocks locks(mDataContext, false);
        if (!locks.IsHeld())
            return false;
        bool pending = false;
        if (!mMixerCost.Reserve(kFixedMixerCost, pending)) {
            result = Reservation::NoCost;
        } else if (Mixer* mixer = Mixer::Find(mDataContext)) {
            Mixer::ChannelAllocator& slots = mixer->GetChannelAllocator();
            const int inUse = slots.GetUsedCount();
            if (slots.GetWaitingCount() >= Mixer::kChannelCount - inUse + slots.GetPendingReleaseCount())
                FreeTrackSlotForWaiting();
            slots.AddWaiting(1);
            mCountedReservation = true;
            if (slots.GetWaitingCount() > Mixer::kChannelCount - slots.GetUsedCount()) {
                result = Reservation::Wait;
            } else {
                // Take the slot under the same hold, so that no other
                // reservation can come between.
                IsReadyToActivate();
                result = Reservation::Ready;
            }
        } else {
            // Without a mixer there is no track slot to wait for.
            mMixerCost.Commit();
            result = Reservation::Ready;
        }
    }
    switch (result) {
    case Reservation::NoCost:
        SetActivationState(OFF);
        ReportFailure();
        break;
    case Reservation::Wait:
        SetActivationState(WAITING_FOR_RESOURCES);
        SetActivationStamp(mDataContext.GetBlockCount() + kWaitBlocks);
        break;
    case Reservation::Ready:
        SetActivationState(RUNNING);
        CompleteActivation();
        if (GetDeactivateAfterActivation())
            Deactivate();
        break;
    case Reservation::Busy:
        break;
    }
    return true;
}

void SoundingTrackData::FreeTrackSlotForWaiting()
{
    // The oldest transitioning sound is killed; the slot it holds counts as
    // pending release from now on.
    if (SstManager* manager = SstManager::Find(mDataContext))
        manager->FreeFixedCost(1, 0, 0);
}

bool SoundingTrackData::IsReadyToActivate()
{
    using TrackerState = FixedCostAllocationTrackerBase::State;
    // A data that holds its slot and its committed cost needs no lock.
    if (mTrackSlot != kNoTrackSlot && mMixerCost.GetState() == TrackerState::COMMITTED)
        return true;
    CounterLocks locks(mDataContext, false);
    if (!locks.IsHeld())
        return false;
    if (mMixerCost.GetState() != TrackerState::COMMITTED)
        mMixerCost.Commit();
    const bool committed = mMixerCost.GetState() == TrackerState::COMMITTED;
    Mixer* mixer = Mixer::Find(mDataContext);
    if (mTrackSlot != kNoTrackSlot || mixer == nullptr)
        return committed;
    const int slot = mixer->AllocateChannel();
    if (slot == Mixer::kNoChannel)
        return false;
    mTrackSlot = slot;
    if (mCountedReservation)
        mixer->GetChannelAllocator().RemoveWaiting(1);
    mCountedReservation = false;
    return committed;
}

void SoundingTrackData::CompleteActivation()
{
    IsReadyToActivate();
    SetRoutingDirty();
}

void SoundingTrackData::Deactivate()
{
    mReservePending = false;
    TryRelease();
    SetActivationState(OFF);
    SetDeactivateAfterActivation(false);
    // Out of the transition list (which the manager guards itself),
    // Inactive.
    Reset();
}

bool SoundingTrackData::TryRelease()
{
    CounterLocks locks(mDataContext, false);
    if (!locks.IsHeld()) {
        mReleasePending = true;
        return false;
    }
    mReleasePending = false;
    Mixer* mixer = Mixer::Find(mDataContext);
    if (mTrackSlot != kNoTrackSlot) {
        if (mixer != nullptr) {
            mixer->FreeChannel(mTrackSlot);
            mixer->GetChannelAllocator().RemovePendingRelease(1);
        }
        mTrackSlot = kNoTrackSlot;
        SetRoutingDirty();
    }
    if (mCountedReservation && mixer != nullptr) {
        mixer->GetChannelAllocator().RemovePendingRelease(1);
        mixer->GetChannelAllocator().RemoveWaiting(1);
    }
    mCountedReservation = false;
    mMixerCost.Release();
    return true;
}

void SoundingTrackData::ReportFailure()
{
    // The track's "Enable" goes off without an undo entry; on an audio thread
    // the edit is queued for the edit thread (tried again when the ring is
    // full).
    mReportPending = !Track::ReportActivationFailure(&mTrack, kFixedCostFailureMessage);
}

void SoundingTrackData::SetRoutingDirty()
{
    if (mPerformance != nullptr)
        mPerformance->GetRoutingDirtyFlag().Set();
}

// ----- Per block and MIDI -----

void SoundingTrackData::ProcessSubRate()
{
    if (mReleasePending && !TryRelease()) {
        // The counters are still busy: nothing else moves this block.
        Tick();
        return;
    }
    if (mReportPending)
        ReportFailure();
    const ActivationState state = GetActivationState();
    if (state == WAITING_FOR_RESOURCES && IsReleasedState(GetState())) {
        // Released before it ever sounded: dropped without taking a slot.
        Deactivate();
    } else if (state == WAITING_FOR_RESOURCES) {
        if (mReservePending) {
            mReservePending = !TryReserve();
        } else if (IsReadyToActivate()) {
            SetActivationState(RUNNING);
            CompleteActivation();
            if (GetDeactivateAfterActivation())
                Deactivate();
        }
    } else if (state == DEACTIVATION_PENDING &&
               static_cast<std::int32_t>(mDataContext.GetBlockCount() - GetActivationStamp()) >= 1) {
        Deactivate();
    }
    Tick();
}

void SoundingTrackData::HandleMidiMessage(int, const MidiMessage&)
{
    if (IsRunning() && GetState() == ReleasedHeld && IsReleased())
        StartHold();
}

void SoundingTrackData::VoicesEnded()
{
    if (GetState() == ReleasedHeld)
        StartHold();
}

// ----- State -----

int SoundingTrackData::GetPerformanceSlot() const
{
    return mPerformance != nullptr ? mPerformance->GetPerformanceSlot() : 0;
}

bool SoundingTrackData::IsRunning() const
{
    const ActivationState state = GetActivationState();
    return state == RUNNING || state == DEACTIVATION_PENDING;
}

bool SoundingTrackData::ArePedalsAndKeysUp(const ChannelValuesBase& values)
{
    return !values.AreKeysHeld() && values.GetController(ChannelValuesBase::kDamperController) < 80 &&
           values.GetController(kSostenutoController) < kSostenutoDownValue;
}

} // namespace Quorvane
