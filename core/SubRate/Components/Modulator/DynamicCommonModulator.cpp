/*
 * Runs one modulator slot through its life: reserve cost, start, step per block, stop and give the
 * cost back. ProcessSubRate drives the state machine and posts requests; HandleRequest answers
 * through mOutcome, which ConsumeOutcome picks up in a later block. TryActivate takes the direct
 * way, reserving in the caller and changing state through the transaction fifo. Deactivate merely
 * marks the cost for return in mReleasePending, and ReleasePendingCost does the return, so a stop
 * has to be followed by one of the paths leading there.
 */
#include "SubRate/Components/Modulator/DynamicCommonModulator.h"

#include <cstdio>
#include <mutex>

#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Modulation/ChannelOwnerData.h"

namespace Quorvane {

namespace {

// A channel without an owner object has nobody to hold it back; otherwise the slot waits until the
// owner is active.
bool OwnerAllowsActivation(const ModulationSourceData& data)
{
    const ChannelOwnerData* owner = data.GetOwnerData();
    if (owner == nullptr || owner->GetOwnerObject() == nullptr)
        return true;
    return owner->IsActive();
}

} // namespace

// The cast yields null for a list of another kind, and GetChannelData then returns null too.
DynamicCommonModulator::DynamicCommonModulator(const char* name, DynamicModulatorListBase* list)
    : DynamicModulator(name, list, false),
      mOwningList(dynamic_cast<CommonModulatorList*>(list)),
      mCostTracker(GetContext().GetSystemCost(), "DynamicCommonModulator")
{
}

DynamicCommonModulator::~DynamicCommonModulator() = default;

const ModulationSourceData* DynamicCommonModulator::GetChannelData() const
{
    return mOwningList ? mOwningList->GetChannelData() : nullptr;
}

void DynamicCommonModulator::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    DynamicModulator::HandleChildValueChanged(child, changeType);
    // Only switching off is handled here; switching on is noticed by ProcessSubRate in state OFF.
    if (child != &GetEnable() || GetChannelData() == nullptr)
        return;
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        // The conditions are tested inside the transaction because the state may have changed
        // since the call was made.
        if (GetChannelData() != nullptr && !GetEnable().IsOn() && GetActivationState() != OFF)
            Deactivate();
    });
    ReleasePendingCost();
}

void DynamicCommonModulator::AboutToDeleteOldObjectOnTypeChange(ModulatorBase* oldObject)
{
    // The block was built by the old model, so it has to go before that model does; the old cost
    // goes back as well, and the next activation reserves for the new model.
    DeactivateOnSubrate();
}

// ----- Sub-rate side -----

void DynamicCommonModulator::ProcessSubRate(const ModulationSourceData& data)
{
    if (IsSubratePaused())
        return;
    // Taking the outcome before the switch lets a granted slot start and run within this same
    // block.
    ConsumeOutcome(data);
    const std::uint32_t blockCount = GetContext().GetBlockCount();
    switch (GetActivationState()) {
    case WAITING_FOR_RESOURCES:
        if (IsStampReached(blockCount) && !mRequestPending.load(std::memory_order_acquire))
            PostRequest(Request::COMMIT);
        break;
    case DEACTIVATION_PENDING:
        // The signed difference survives wraparound of the block counter: stamp 0xFFFFFFFF and
        // count 0 give 1, so the slot stops one block after its stamp.
        if (static_cast<std::int32_t>(blockCount - GetActivationStamp()) >= 1) {
            Deactivate();
            PostRequest(Request::RELEASE);
        }
        break;
    case OFF:
        if (GetEnable().IsOn() && !mRequestPending.load(std::memory_order_acquire) && OwnerAllowsActivation(data))
            PostRequest(Request::ACTIVATE);
        break;
    case RUNNING:
        break;
    }

    const ActivationState state = GetActivationState();
    if (state != RUNNING && state != DEACTIVATION_PENDING)
        return;
    if (mBlock == nullptr)
        return;
    // With no selector attached the model is not run, and zeroed outputs keep an old value from
    // lingering.
    if (GetAttachedSelectorCount() == 0) {
        mBlock->ClearOutputs();
        Float4().Store(mCachedValues);
        return;
    }
    ModulatorBase* model = GetAudioModel();
    if (model == nullptr)
        return;
    const int type = GetAudioType();
    // A differing type means the block belongs to another model; it is rebuilt in the same storage
    // and lane 0 starts afresh.
    if (mBuiltType != type) {
        mBlock = model->CreateSubRateParams(mStorage.bytes);
        mBuiltType = type;
        model->RestartLane(data, *mBlock, 0);
    }
    // Copied before the model runs, so mCachedValues holds the previous block's results: if an
    // output goes from 0.2 to 0.3 in this step, the cache holds 0.2.
    for (int output = 0; output < ModulatorBaseSubRateParams::kOutputCount; ++output)
        mCachedValues[output] = mBlock->outputs[output].value[0];
    model->ProcessSubRate(data, *mBlock, LaneMaskOfLane(0));
    mBlock->SpreadLaneZero();
}

void DynamicCommonModulator::ConsumeOutcome(const ModulationSourceData& data)
{
    if (!mRequestPending.load(std::memory_order_acquire))
        return;
    // The exchange takes each answer once. NONE means that the control side has not answered yet,
    // so the request stays pending.
    const auto outcome =
        static_cast<CostOutcome>(mOutcome.exchange(static_cast<int>(CostOutcome::NONE), std::memory_order_acq_rel));
    if (outcome == CostOutcome::NONE)
        return;
    mRequestPending.store(false, std::memory_order_release);
    const std::uint32_t blockCount = GetContext().GetBlockCount();
    switch (outcome) {
    case CostOutcome::GRANTED:
        // A grant that arrives in another state is ignored, so a slot already running is not
        // restarted.
        if (GetActivationState() == OFF || GetActivationState() == WAITING_FOR_RESOURCES) {
            SetActivationState(RUNNING);
            Activate();
            if (GetDeactivateAfterActivation()) {
                Deactivate();
                PostRequest(Request::RELEASE);
            }
        }
        break;
    case CostOutcome::WAITING:
        if (GetActivationState() == OFF) {
            SetActivationState(WAITING_FOR_RESOURCES);
            // An answer taken at block 100 sets stamp 102; later NOT_COMMITTED answers move the
            // stamp just one block ahead.
            SetActivationStamp(blockCount + 2);
        }
        break;
    case CostOutcome::NOT_COMMITTED:
        SetActivationStamp(blockCount + 1);
        break;
    case CostOutcome::REFUSED:
    case CostOutcome::NONE:
        break;
    }
}

bool DynamicCommonModulator::PostRequest(Request request)
{
    // RELEASE stores no outcome. Tracking it would leave mRequestPending set with nothing to clear
    // it, and block later requests.
    const bool tracked = request != Request::RELEASE;
    if (tracked)
        mRequestPending.store(true, std::memory_order_release);
    auto task = [this, request] { HandleRequest(request); };
    const bool posted = GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), task);
    // When the post fails, the flag is lowered so that a later block can ask again.
    if (!posted && tracked)
        mRequestPending.store(false, std::memory_order_release);
    return posted;
}

void DynamicCommonModulator::Activate()
{
    ModulatorBase* model = GetAudioModel();
    if (model != nullptr) {
        mBlock = model->CreateSubRateParams(mStorage.bytes);
        mBuiltType = GetAudioType();
        if (const ModulationSourceData* data = GetChannelData())
            model->RestartLane(*data, *mBlock, 0);
    }
    mDisabledForCost.store(false, std::memory_order_relaxed);
    // Zeroes the cache so that readers do not get values from an earlier activation.
    Float4().Store(mCachedValues);
}

void DynamicCommonModulator::DropBlock()
{
    // -1 marks that no model's block is built.
    mBuiltType = -1;
    Float4().Store(mCachedValues);
    mBlock = nullptr;
}

void DynamicCommonModulator::Deactivate()
{
    DropBlock();
    // Just a mark, because the tracker is released on the control side; if no release follows, the
    // next activation does it before reserving.
    mReleasePending.store(true, std::memory_order_release);
    SetActivationState(OFF);
    SetDeactivateAfterActivation(false);
}

bool DynamicCommonModulator::IsReadyToActivate()
{
    return mCostTracker.GetState() == FixedCostAllocationTrackerBase::State::COMMITTED;
}

ModulatorBaseSubRateParams* DynamicCommonModulator::GetParamsFor(const ModulationSourceData&) const
{
    return mBlock;
}

ModulationValuePair DynamicCommonModulator::GetOutputValues(const ModulationSourceData& data, int outputIndex) const
{
    if (data.GetPerChannelFlag()) {
        ModulationValuePair pair;
        // The mask keeps the index within the four cached values: 5 reads entry 1.
        pair.value = Float4(mCachedValues[outputIndex & 3]);
        return pair;
    }
    return DynamicModulator::GetOutputValues(data, outputIndex);
}

// ----- Control side -----

void DynamicCommonModulator::HandleRequest(Request request)
{
    switch (request) {
    case Request::ACTIVATE: {
        ReleasePendingCost();
        CostOutcome outcome = CostOutcome::REFUSED;
        // State and Enable are read again because they may have changed while the request was
        // queued. REFUSED is still stored in that case, which ends the pending request.
        if (GetActivationState() == OFF && GetEnable().IsOn())
            outcome = ReserveForActivation(GetChannelData());
        mOutcome.store(static_cast<int>(outcome), std::memory_order_release);
        break;
    }
    case Request::COMMIT:
        mOutcome.store(static_cast<int>(TryCommitCost() ? CostOutcome::GRANTED : CostOutcome::NOT_COMMITTED),
                       std::memory_order_release);
        break;
    case Request::RELEASE:
        ReleasePendingCost();
        break;
    }
}

void DynamicCommonModulator::ReleasePendingCost()
{
    // The exchange lets one caller win, so a queued RELEASE and a direct call cannot return the
    // same cost twice.
    if (mReleasePending.exchange(false, std::memory_order_acq_rel))
        mCostTracker.Release();
}

DynamicCommonModulator::CostOutcome DynamicCommonModulator::ReserveForActivation(const ModulationSourceData* data)
{
    ModulatorBase* model = GetObject();
    // A slot without a model reserves a cost of 0.
    const std::uint32_t cost = model ? model->GetFixedCost() : 0;
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    bool pending = false;
    if (!mCostTracker.Reserve(cost, pending)) {
        const ChannelOwnerData* owner = data ? data->GetOwnerData() : nullptr;
        if (owner != nullptr && owner->GetOwnerObject() != nullptr)
            const_cast<ChannelOwnerData*>(owner)->ReportActivationFailure(kCostFailureMessage);
        else
            DisableForCost();
        return CostOutcome::REFUSED;
    }
    // The reservation stays in the tracker uncommitted, and TryCommitCost completes it later.
    if (pending)
        return CostOutcome::WAITING;
    mCostTracker.Commit();
    return CostOutcome::GRANTED;
}

bool DynamicCommonModulator::TryActivate(const ModulationSourceData* data)
{
    if (!GetEnable().IsOn())
        return true;
    ReleasePendingCost();
    const CostOutcome outcome = ReserveForActivation(data);
    SubrateTransactionFifo& fifo = GetContext().GetSubrateTransactionFifo();
    switch (outcome) {
    case CostOutcome::REFUSED:
        return false;
    case CostOutcome::WAITING:
        fifo.ExecuteAndWait([this] {
            SetActivationState(WAITING_FOR_RESOURCES);
            SetActivationStamp(GetContext().GetBlockCount() + 2);
        });
        // Waiting counts as success for the caller; the slot starts in a later block, once a
        // COMMIT request is granted.
        return true;
    default:
        fifo.ExecuteAndWait([this] {
            SetActivationState(RUNNING);
            Activate();
            if (GetDeactivateAfterActivation())
                Deactivate();
        });
        // Has an effect only if the transaction above deactivated the slot at once; otherwise the
        // mark is clear.
        ReleasePendingCost();
        return true;
    }
}

bool DynamicCommonModulator::TryCommitCost()
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    // A cost that is already committed is reported as such without a second Commit.
    if (mCostTracker.GetState() == FixedCostAllocationTrackerBase::State::COMMITTED)
        return true;
    return mCostTracker.Commit();
}

void DynamicCommonModulator::DisableForCost()
{
    // The flag stays set until the next Activate clears it.
    mDisabledForCost.store(true, std::memory_order_relaxed);
    // A refusal met inside a program's activation on the sub-rate pass
    // switches Enable off and reports on the control side ("Edit
    // Transaction"); a full ring leaves Enable on, and the slot asks again.
    SubrateTaskQueue& queue = GetContext().GetSubrateTaskQueue();
    if (queue.IsAudioPostThread()) {
        queue.PostFromAudio(GetID(), [this] { SwitchOffForCost(); });
        return;
    }
    SwitchOffForCost();
}

void DynamicCommonModulator::SwitchOffForCost()
{
    std::fprintf(stderr, "ERROR: %s: %s; Enable switched off\n", GetFullPath().c_str(), kCostFailureMessage);
    GetEnable().SetValue(ParameterValue(std::int32_t{0}), DIRECT);
}

void DynamicCommonModulator::DeactivateOnSubrate()
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        // Covers a waiting slot as well, whose reservation must also go back; a slot that is OFF
        // is not marked again.
        if (GetActivationState() != OFF)
            Deactivate();
    });
    // An audio thread hands the cost back through a request (a full queue
    // leaves it to the next activation, which gives it back first).
    if (!GetContext().GetSubrateTaskQueue().IsAudioPostThread())
        ReleasePendingCost();
    else if (mReleasePending.load(std::memory_order_acquire))
        PostRequest(Request::RELEASE);
}

} // namespace Quorvane
