/*
 * Holds an equaliser's parameters, keeps its fixed mixer cost while it is in use, and turns the
 * parameters into filter coefficients once per block. Control-side edits reach the block pass
 * through the activation: switching "Enable" off only marks a state or flag there, and
 * ComputeSubRate later commits, releases or requests the cost before it writes a coefficient. The
 * activation's steps only try FixedCostMutex and leave a state or flag behind when it is taken, so
 * the next block repeats them. Coefficients are written only while the cost is held and "Enable"
 * is on; otherwise the block is just marked off.
 */
#include "SubRate/Components/EQ/ThreeBandEQ.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Mixer/EffectRackTrack.h"
#include "SubRate/Mixer/ThreeBandEQBlock.h"

namespace Quorvane {

namespace {

using TryLock = std::unique_lock<std::recursive_mutex>;
using State = FixedCostAllocationTrackerBase::State;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Without undo, then every modulation deleted.
void ResetParameter(ModulatableIntParameterBase& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
    const int modulations = parameter.GetNumChildren();
    if (modulations > 0)
        parameter.DeleteChildObject(0, modulations, Object::DIRECT);
}

// The value of the first lane in stored units: the plain value without
// modulations, else moved by them and clamped to the modulation range.
float ModulatedValue(const IntParameter& parameter, const ModulationSourceData* context)
{
    const ServerObject::ChildList* modulations = parameter.GetChildList();
    if (modulations == nullptr || modulations->empty())
        return static_cast<float>(parameter.GetIntValue());
    // The clamped result is multiplied by the modulation magnitude so that both return paths give
    // stored units, for example tenths of a decibel for a gain.
    return parameter.GetClampedModulatedValue(context).GetLane(0) *
           static_cast<float>(parameter.GetModulationMagnitude());
}

float DecibelTenthsToGain(float tenths)
{
    // Zero tenths gives exp(0) = 1, so a flat band has exactly unity gain.
    return std::exp(tenths * ModulatedLinearGain::kTenthDbToNaturalExponent);
}

bool IsOnAudioThread(Context& context)
{
    return context.GetAudioThreadRegistry().IsOnAudioThread();
}

} // namespace

// ----- ThreeBandEQDelayedActivation -----

ThreeBandEQ::ThreeBandEQDelayedActivation::ThreeBandEQDelayedActivation(ThreeBandEQ& eq, SystemCost& cost)
    : mEq(eq), mTracker(cost, "ThreeBandEQ")
{
}

bool ThreeBandEQ::ThreeBandEQDelayedActivation::IsReadyToActivate()
{
    // Read without the mutex, so a tracker that is already committed needs no lock attempt.
    if (mTracker.GetState() == State::COMMITTED)
        return true;
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    // A false Commit still counts as ready when the tracker is in state COMMITTED: the state
    // decides, not that one return value.
    return mTracker.Commit() || mTracker.GetState() == State::COMMITTED;
}

void ThreeBandEQ::ThreeBandEQDelayedActivation::OnActivationComplete()
{
    // The result is dropped and the activation state stays as it is; ComputeSubRate moves the
    // state to RUNNING itself.
    IsReadyToActivate();
}

void ThreeBandEQ::ThreeBandEQDelayedActivation::Deactivate()
{
    SetActivationState(OFF);
    SetDeactivateAfterActivation(false);
    // Recorded before the attempt, so a mutex held elsewhere delays only the tracker's release.
    // The state is already OFF by then, and ComputeSubRate retries at the start of each block.
    mReleasePending = true;
    CompletePendingRelease();
}

bool ThreeBandEQ::ThreeBandEQDelayedActivation::CompletePendingRelease()
{
    if (!mReleasePending)
        return true;
    // A tracker in state NONE holds nothing, so the record can be cleared without the mutex.
    if (mTracker.GetState() == State::NONE) {
        mReleasePending = false;
        return true;
    }
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    mTracker.Release();
    mReleasePending = false;
    return true;
}

bool ThreeBandEQ::ThreeBandEQDelayedActivation::Request(bool& failed)
{
    // Cleared first, so a false return (mutex held elsewhere) is not taken for a failed
    // reservation. Callers test both, as in Request(failed) && failed.
    failed = false;
    TryLock lock(FixedCostMutex(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    // Reserve gives back first whatever a recorded release still holds.
    mReleasePending = false;
    bool pending = false;
    if (!mTracker.Reserve(kFixedCost, pending)) {
        SetActivationState(OFF);
        failed = true;
        return true;
    }
    // The reservation stands but cannot be committed yet; later ComputeSubRate calls poll
    // IsReadyToActivate until the commit succeeds.
    if (pending) {
        SetActivationState(WAITING_FOR_RESOURCES);
        SetActivationStamp(mEq.GetContext().GetBlockCount() + kWaitBlocks);
        return true;
    }
    SetActivationState(RUNNING);
    mTracker.Commit();
    // The mutex is still held here. Deactivate tries it again on the same thread, which a
    // recursive mutex allows its owner, so the release can complete within this call.
    if (GetDeactivateAfterActivation())
        Deactivate();
    return true;
}

// ----- ThreeBandEQ -----

ThreeBandEQ::ThreeBandEQ(const char* name, bool trackEq, EffectRackTrack* track, bool modulatable,
                         bool midFrequencyChild, float lowShelfHz, int initialMidHz, float highShelfHz,
                         float gainRangeDb)
    : TypedStorableObjectBase(name),
      mTrackEq(trackEq),
      mTrack(track),
      mMidFrequencyChild(midFrequencyChild),
      mLowPrewarp(ShelfPrewarpTan(lowShelfHz)),
      mInitialMidHz(initialMidHz),
      mHighPrewarp(ShelfPrewarpCot(highShelfHz)),
      mGainDescriptor("3 Band EQ Gain", nullptr, modulatable, -gainRangeDb, gainRangeDb),
      mMeter(&const_cast<VolumeMeterDescriptors&>(GetVolumeMeterDescriptors()).peakLevelMeter),
      mActivation(*this, GetContext().GetSystemCost())
{
    auto& filters = const_cast<FilterEffectDescriptors&>(GetFilterEffectDescriptors());
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto* trim = modulatable ? &filters.eqTrim : &filters.eqTrimNonMod;
    auto* midFrequency = modulatable ? &filters.threeBandEQMidFreq : &filters.threeBandEQMidFreqNonMod;
    // The order of these calls is the child order. Without the mid frequency child the later ones
    // move up: "Mid Gain" is sixth with it and fifth without it.
    AddChildObject(&mMeter);
    AddParameter(&mEnable, "Enable", &shared.boolNonModulatable, Int(0));
    AddParameter(&mTrim, "Trim", trim, Int(0));
    AddParameter(&mLowGain, "Low Gain", &mGainDescriptor, Int(0));
    // The mid frequency is set up in both cases because ComputeSubRate and WriteToMessage read it
    // regardless. When it is not a child, reset, recall and enablement skip it.
    if (midFrequencyChild)
        AddParameter(&mMidFrequency, "Mid Freq", midFrequency, Int(initialMidHz));
    else
        mMidFrequency.Initialize("Mid Freq", midFrequency, Int(initialMidHz), 1);
    AddParameter(&mMidGain, "Mid Gain", &mGainDescriptor, Int(0));
    AddParameter(&mHighGain, "High Gain", &mGainDescriptor, Int(0));
    // "Enable" starts at 0, so this call leaves the band parameters disabled; afterwards only a
    // change of "Enable" updates them.
    UpdateBandEnablement();
}

ThreeBandEQ::~ThreeBandEQ()
{
    mMeter.Deactivate();
    // The tracker's own destructor gives back what is still held, waiting for
    // the mutex: the EQ is destroyed on the control side.
}

void ThreeBandEQ::UpdateBandEnablement()
{
    const bool on = mEnable.IsOn();
    mTrim.SetEnabled(on);
    mLowGain.SetEnabled(on);
    if (mMidFrequencyChild)
        mMidFrequency.SetEnabled(on);
    mMidGain.SetEnabled(on);
    mHighGain.SetEnabled(on);
}

void ThreeBandEQ::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mEnable) {
        UpdateBandEnablement();
        // A change in either direction lifts the latch, so an EQ that failed to get its cost may
        // ask again after the next switch-on.
        mRequestFailed.store(false, std::memory_order_relaxed);
        if (!mEnable.IsOn()) {
            switch (mActivation.GetActivationState()) {
            case DelayedActivationBase::WAITING_FOR_RESOURCES:
                // The cost is reserved but not committed yet, so the switch-off is only noted.
                // ComputeSubRate finds the flag right after the commit and releases the cost then.
                mActivation.SetDeactivateAfterActivation(true);
                break;
            case DelayedActivationBase::RUNNING:
                // Switched off at block 100, the stamp is 119, and ComputeSubRate releases the
                // cost at block 120, the first whose count passes it. The stamp is set before the
                // state that makes ComputeSubRate look at it.
                mActivation.SetActivationStamp(GetContext().GetBlockCount() + kReleaseDelayBlocks);
                mActivation.SetActivationState(DelayedActivationBase::DEACTIVATION_PENDING);
                break;
            case DelayedActivationBase::OFF:
            case DelayedActivationBase::DEACTIVATION_PENDING:
                break;
            }
        }
        // "Enable" turned on: the next block requests the cost.
    }
    TypedStorableObjectBase::HandleChildValueChanged(child, changeType);
}

void ThreeBandEQ::Activate()
{
    mOwnerActive = true;
    mRequestFailed.store(false, std::memory_order_relaxed);
    EffectRackTrack* track = GetTrack();
    // State OFF keeps a cost that is already held or awaited from being requested twice. A channel
    // EQ needs nothing more than "Enable"; a track EQ also needs a track that is switched on and
    // may activate its rack.
    if (mEnable.IsOn() && mActivation.GetActivationState() == DelayedActivationBase::OFF &&
        (!mTrackEq || (track != nullptr && track->MayActivateEffectRack() && track->IsTrackEnabled()))) {
        bool failed = false;
        // A mutex held elsewhere: the next block asks again.
        if (mActivation.Request(failed) && failed) {
            // The latch is set before the report because a channel EQ's report switches "Enable"
            // off, and that change clears the latch. In the reverse order the latch could stay set
            // after the change had passed.
            mRequestFailed.store(true, std::memory_order_relaxed);
            ReportFailure();
        }
    }
    if (IsOnAudioThread(GetContext())) {
        // The meters' timers are started from the "Edit Transaction" thread;
        // queued without allocating, again next block when the ring is full.
        mMeterStartPending = true;
        StereoInputOutputSignalMeter* meter = &mMeter;
        // PostFromAudio returns whether the task was queued, so the flag stays set only when it
        // was not, and ComputeSubRate posts it again.
        mMeterStartPending =
            !GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [meter] { meter->Activate(false); });
    } else {
        mMeter.Activate(false);
    }
}

void ThreeBandEQ::Deactivate()
{
    mOwnerActive = false;
    // Cleared so that a later ComputeSubRate does not post a meter start for an owner that has
    // stopped.
    mMeterStartPending = false;
    mMeter.Deactivate();
    // A report that is not queued yet is dropped; the next Activate clears the latch, asks again
    // and reports anew if that fails.
    mReportPending = false;
    // The release is attempted at once here, without the kReleaseDelayBlocks wait that follows
    // switching "Enable" off.
    mActivation.Deactivate();
}

void ThreeBandEQ::ReportFailure()
{
    // Starts as true so that a track EQ without a track, which has nobody to report to, does not
    // leave a report pending.
    bool queued = true;
    if (mTrackEq) {
        if (EffectRackTrack* track = GetTrack())
            queued = track->ReportActivationFailure(kTrackFailureMessage);
    } else {
        // A user edit, so that it can be undone.
        queued = mEnable.SetValueAsEditTransaction(Int(0), Object::EDIT);
    }
    mReportPending = !queued;
}

void ThreeBandEQ::ComputeSubRate(const ModulationSourceData* context, ThreeBandEQBlock& block,
                                 const EffectSlotMeter* meters)
{
    const std::uint32_t count = GetContext().GetBlockCount();
    // Comes first, so a release recorded earlier gets its chance before this block's state
    // changes. The result is ignored because a mutex still held elsewhere just means another try
    // in the next block.
    mActivation.CompletePendingRelease();
    if (mReportPending)
        ReportFailure();
    if (mMeterStartPending) {
        StereoInputOutputSignalMeter* meter = &mMeter;
        mMeterStartPending =
            !GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [meter] { meter->Activate(false); });
    }

    // 1. A waiting commit; a release whose time has come.
    switch (mActivation.GetActivationState()) {
    case DelayedActivationBase::WAITING_FOR_RESOURCES:
        if (mActivation.IsReadyToActivate()) {
            mActivation.SetActivationState(DelayedActivationBase::RUNNING);
            // "Enable" went off during the wait. The cost had to be committed first; Deactivate
            // now releases it, sets the state to OFF and clears the flag.
            if (mActivation.GetDeactivateAfterActivation())
                mActivation.Deactivate();
        }
        break;
    case DelayedActivationBase::DEACTIVATION_PENDING:
        // Unsigned subtraction read as signed keeps the comparison right when the block count
        // wraps: stamp 0xFFFFFFFF and count 0 differ by 1, so the release is due.
        if (static_cast<std::int32_t>(count - mActivation.GetActivationStamp()) >= 1)
            mActivation.Deactivate();
        break;
    case DelayedActivationBase::OFF:
    case DelayedActivationBase::RUNNING:
        break;
    }

    // 2. An idle EQ that is switched on asks for its cost while its owner
    // sounds.
    bool eligible = !mTrackEq;
    // A track EQ starts out ineligible and stays so without a track or while the rack may not
    // activate; a channel EQ is eligible from the start.
    EffectRackTrack* track = GetTrack();
    if (mTrackEq && track != nullptr && track->MayActivateEffectRack()) {
        eligible = track->IsTrackEnabled();
        // The track's failure report switched it off: a later switch-on may
        // ask again.
        if (!eligible)
            mRequestFailed.store(false, std::memory_order_relaxed);
    }
    // Step 1 may have set the state to OFF in this same block, so an EQ switched on again during
    // its fade-out releases its cost and asks for it anew in one pass.
    if (mOwnerActive && eligible && mEnable.IsOn() &&
        mActivation.GetActivationState() == DelayedActivationBase::OFF && !mReportPending &&
        !mRequestFailed.load(std::memory_order_relaxed)) {
        bool failed = false;
        if (mActivation.Request(failed) && failed) {
            mRequestFailed.store(true, std::memory_order_relaxed);
            ReportFailure();
        }
    }

    // 3. The meters: the audio side's counts become the block's
    // acknowledgements, its peaks the meter values.
    if (meters != nullptr) {
        // Handled ahead of the early returns below, so the meters are processed and acknowledged
        // even in blocks where the EQ is off.
        const PeakLevelTable& levels = GetPeakLevelTable();
        std::uint16_t counts[StereoInputOutputSignalMeter::kChannelCount];
        int peaks[StereoInputOutputSignalMeter::kChannelCount];
        for (int i = 0; i < StereoInputOutputSignalMeter::kChannelCount; ++i) {
            counts[i] = meters[i].count;
            // Clamped because the value indexes the table directly; anything outside the table
            // reads its first or last entry.
            const int index = std::clamp(static_cast<int>(meters[i].value), 0, kPeakLevelTableSize - 1);
            peaks[i] = levels[static_cast<std::size_t>(index)];
        }
        mMeter.ProcessBlock(counts, block.meterAcknowledgements.data(), peaks);
    }

    // 4., 5. Only an EQ that holds its cost contributes.
    const DelayedActivationBase::ActivationState state = mActivation.GetActivationState();
    // DEACTIVATION_PENDING passes because the cost is still held: an EQ switched on again during
    // the fade-out goes on writing coefficients until the release.
    if (state != DelayedActivationBase::RUNNING && state != DelayedActivationBase::DEACTIVATION_PENDING) {
        block.on = 0;
        return;
    }
    // When the EQ is off only this field is written; trim and coefficients stay as they were, so
    // they mean something only while it is 1.
    block.on = mEnable.IsOn() ? 1 : 0;
    if (block.on == 0)
        return;

    // 6. - 10.
    block.trim = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mTrim, context);
    // The shelf corners are fixed at construction, so per block only the gain enters the two
    // shelves.
    const FirstOrderCoefficients low =
        LowShelfCoefficients(mLowPrewarp, DecibelTenthsToGain(ModulatedValue(mLowGain, context)));
    const float midHz = ModulatedValue(mMidFrequency, context);
    // Exact comparison is enough, as an unchanged frequency gives the same prewarp. The valid flag
    // forces the first computation, so the initial 0.0f does not pass for a cached frequency. A
    // modulated frequency is recomputed in every block in which it moves.
    if (!mPeakingCacheValid || midHz != mPeakingCacheHz) {
        mPeakingCacheValid = true;
        mPeakingCacheHz = midHz;
        mPeakingPrewarp = PeakingBandPrewarp(midHz, 1.0f);
        ++mPeakingPrewarpCount;
    }
    const SecondOrderCoefficients peaking =
        PeakingBandCoefficients(mPeakingPrewarp, DecibelTenthsToGain(ModulatedValue(mMidGain, context)));
    const FirstOrderCoefficients high =
        HighShelfCoefficients(mHighPrewarp, DecibelTenthsToGain(ModulatedValue(mHighGain, context)));
    block.lowShelf = {low.b0, low.b1, low.a1};
    block.peaking = {peaking.b0, peaking.b1, peaking.b2, peaking.a1, peaking.a2};
    block.highShelf = {high.b0, high.b1, high.a1};
}

void ThreeBandEQ::ResetToDefaults()
{
    ResetParameter(mEnable, 0);
    ResetParameter(mTrim, 0);
    ResetParameter(mLowGain, 0);
    if (mMidFrequencyChild)
        ResetParameter(mMidFrequency, mInitialMidHz);
    ResetParameter(mMidGain, 0);
    ResetParameter(mHighGain, 0);
}

void ThreeBandEQ::WriteToMessage(Message& message)
{
    mEnable.StoreValue(*message.mutable_enable());
    mTrim.StoreValue(*message.mutable_trim_db());
    mLowGain.StoreValue(*message.mutable_low_gain_db());
    // Written even when the mid frequency is not a child, so the message carries it in both cases.
    // ReadFromMessage then skips it, and a stored value cannot move a fixed band.
    mMidFrequency.StoreValue(*message.mutable_mid_frequency_hz());
    mMidGain.StoreValue(*message.mutable_mid_gain_db());
    mHighGain.StoreValue(*message.mutable_high_gain_db());
}

void ThreeBandEQ::ReadFromMessage(const Message& message)
{
    mEnable.RecallValue(message.enable());
    mTrim.RecallValue(message.trim_db());
    mLowGain.RecallValue(message.low_gain_db());
    if (mMidFrequencyChild)
        mMidFrequency.RecallValue(message.mid_frequency_hz());
    mMidGain.RecallValue(message.mid_gain_db());
    mHighGain.RecallValue(message.high_gain_db());
}

void ThreeBandEQ::Store(Message& message) const
{
    // WriteToMessage is not const but this override is, hence the cast. WriteToMessage therefore
    // has to leave the parameters unchanged.
    const_cast<ThreeBandEQ*>(this)->WriteToMessage(message);
}

void ThreeBandEQ::Recall(const Message& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
