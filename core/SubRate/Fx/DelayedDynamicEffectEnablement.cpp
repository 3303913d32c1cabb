/*
 * Reserves, commits and releases the fixed processing cost of the effect in an insert slot, and
 * moves the activation state along with it. The mutex is only ever tried, so no call here waits
 * for it; work that finds it taken is marked pending and retried by Poll. Start reserves,
 * IsReadyToActivate commits, and Restart releases and may start again.
 */
#include "SubRate/Fx/DelayedDynamicEffectEnablement.h"

#include <mutex>

#include "Engine/Context/FixedCostMutex.h"
#include "Storage/ParameterValue.h"
#include "SubRate/Fx/DynamicInsertEffect.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/InsertEffectSlotOwner.h"

namespace Quorvane {

namespace {

using TryLock = std::unique_lock<std::recursive_mutex>;

} // namespace

DelayedDynamicEffectEnablement::DelayedDynamicEffectEnablement(DynamicInsertEffect& slot, SystemCost& cost)
    : mSlot(slot), mTracker(cost, "DelayedDynamicEffectEnablement")
{
}

void DelayedDynamicEffectEnablement::Start()
{
    EffectBase* effect = mSlot.GetEffect();
    if (effect == nullptr)
        return;
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        mStartPending = true;
        return;
    }
    mStartPending = false;
    // Reserve gives back what the tracker still holds first.
    mReleasePending = false;
    bool pending = false;
    if (!mTracker.Reserve(effect->GetAlgorithm().GetFixedCost(), pending)) {
        // The mutex is dropped before reporting, so the owner or the parameter edit is not called
        // with it held.
        lock.unlock();
        Report();
        return;
    }
    if (pending) {
        SetActivationState(WAITING_FOR_RESOURCES);
        SetActivationStamp(mSlot.GetContext().GetBlockCount() + 2);
        return;
    }
    // Still under the mutex, so that the commit is made at once.
    SetActivationState(RUNNING);
    // The commit inside locks the mutex a second time on this thread, which works because it is
    // recursive.
    OnActivationComplete();
    if (GetDeactivateAfterActivation())
        Restart(false);
}

// Gives the cost back and returns to OFF, then starts afresh if the effect is still enabled,
// unless keepOff is set.
void DelayedDynamicEffectEnablement::Restart(bool keepOff)
{
    Release();
    mStartPending = false;
    SetActivationState(OFF);
    // Cleared before Start, which tests this flag and would otherwise call Restart again.
    SetDeactivateAfterActivation(false);
    if (EffectBase* effect = mSlot.GetEffect()) {
        effect->OnCostReleased();
        if (!keepOff && effect->IsEnabled())
            Start();
    }
}

void DelayedDynamicEffectEnablement::Poll()
{
    CompletePendingRelease();
    if (mReportPending)
        Report();
    if (mStartPending && GetActivationState() == OFF) {
        Start();
        return;
    }
    // The state is already RUNNING but the commit found the mutex held, so only the commit is
    // retried.
    if (GetActivationState() == RUNNING && mTracker.GetState() == FixedCostAllocationTrackerBase::State::RESERVED) {
        IsReadyToActivate();
        return;
    }
    if (GetActivationState() == WAITING_FOR_RESOURCES && IsReadyToActivate()) {
        SetActivationState(RUNNING);
        OnActivationComplete();
        if (GetDeactivateAfterActivation())
            Deactivate();
    }
}

// An update with enableChanged false while the effect stays enabled also ends the current
// activation, so that Restart can reserve again at the effect's present cost.
void DelayedDynamicEffectEnablement::Update(bool enableChanged)
{
    EffectBase* effect = mSlot.GetEffect();
    if (effect == nullptr)
        return;
    const bool stillEnabled = effect->IsEnabled();
    switch (GetActivationState()) {
    case OFF:
        if (stillEnabled)
            Start();
        else
            mStartPending = false;
        break;
    case WAITING_FOR_RESOURCES:
        // A reservation in progress is not cut short: the flag makes Poll deactivate once the
        // commit has been made.
        if (!enableChanged || !stillEnabled)
            SetDeactivateAfterActivation(true);
        break;
    case RUNNING:
        if (!enableChanged || !stillEnabled) {
            SetActivationState(DEACTIVATION_PENDING);
            SetActivationStamp(mSlot.GetContext().GetBlockCount() + 2);
        }
        break;
    case DEACTIVATION_PENDING:
        break;
    }
}

void DelayedDynamicEffectEnablement::OnActivationComplete()
{
    // A commit that finds the mutex held is made at the next poll (the state
    // says RUNNING, the tracker RESERVED until then).
    IsReadyToActivate();
    if (EffectBase* effect = mSlot.GetEffect())
        effect->OnCostCommitted();
}

void DelayedDynamicEffectEnablement::Deactivate()
{
    Restart(false);
}

// Also performs the commit, not just the test; false means the mutex was held and the call must be
// repeated.
bool DelayedDynamicEffectEnablement::IsReadyToActivate()
{
    if (mTracker.GetState() == FixedCostAllocationTrackerBase::State::COMMITTED)
        return true;
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    mTracker.Commit();
    return true;
}

// Answers true once nothing is held. On false the tracker keeps its cost and mReleasePending
// records the debt.
bool DelayedDynamicEffectEnablement::Release()
{
    if (mTracker.GetState() == FixedCostAllocationTrackerBase::State::NONE) {
        mReleasePending = false;
        return true;
    }
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        mReleasePending = true;
        return false;
    }
    mTracker.Release();
    mReleasePending = false;
    return true;
}

// An owner that reports to its track takes precedence; otherwise the effect's enable parameter is
// set to 0. If neither applies, nothing is left pending.
void DelayedDynamicEffectEnablement::Report()
{
    InsertEffectSlotOwner* owner = mSlot.GetOwner();
    EffectBase* effect = mSlot.GetEffect();
    bool queued = true;
    if (owner != nullptr && owner->ReportsFailureToTrack())
        queued = owner->ReportToTrack(kFailureMessage);
    else if (effect != nullptr && effect->HasEnableChild())
        queued = effect->GetEnableParameter().SetValueAsEditTransaction(ParameterValue(std::int32_t{0}),
                                                                        Object::EDIT);
    // A report that could not be queued is sent again by the next Poll.
    mReportPending = !queued;
}

} // namespace Quorvane
