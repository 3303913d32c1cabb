#pragma once

#include <atomic>

#include "Engine/Context/FixedSynthesisCostAllocationTracker.h"
#include "SubRate/Components/Modulator/DynamicModulator.h"
#include "SubRate/Modulation/DelayedActivationBase.h"

namespace Quorvane {

class CommonModulatorList;

// A common modulator slot of a performance, track, program or program
// patch: its model runs once per block on the owning list's channel data,
// in lane 0, and the slot copies the result to all four lanes. Activation
// reserves the model's fixed cost (a tracker named "DynamicCommonModulator").
//
// Activation states (DelayedActivationBase): 0 off, 1 waiting for
// resources, 2 running, 3 deactivation pending until a block count. The
// per-block step (ProcessSubRate) acts on them; the fixed-cost work (reserve,
// commit, release; the cost mutex is control-side only, and a refusal may
// kill sounds), the failure report to the channel's owner and switching
// Enable off run on the control side: the step asks for them through the
// engine's task queue (a request at a time, without lock or allocation) and
// acts on the outcome in a later block.
//
// Threads: ProcessSubRate, Activate and Deactivate on the sub-rate side
// ("Main Audio"); TryActivate, TryCommitCost, DisableForCost and the
// requests' handlers on the control side, with the object-tree write lock
// held. A program activated in the sub-rate pass runs TryActivate there
// (see CommonModulatorList::ActivateModulators): DisableForCost then hands
// its parameter change and its report to the control side.
class DynamicCommonModulator : public DynamicModulator, public DelayedActivationBase {
public:
    static constexpr const char* kCostFailureMessage = "Insufficient Fixed Cost For Common Modulator";

    // What the control side answered to the step's last request.
    enum class CostOutcome : int {
        NONE = 0,
        // Reserved and committed: the slot may run.
        GRANTED = 1,
        // Reserved; the commit must wait for sounds that are being killed.
        WAITING = 2,
        // Not reserved (reported, or Enable switched off).
        REFUSED = 3,
        // A waiting reservation is still not committed.
        NOT_COMMITTED = 4,
    };

    // `list` is the owning list (null: a slot of a generic list, which runs
    // on no channel data of its own).
    DynamicCommonModulator(const char* name, DynamicModulatorListBase* list);
    ~DynamicCommonModulator() override;

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // ----- Sub-rate side -----
    // Once per block; see the class comment.
    void ProcessSubRate(const ModulationSourceData& data);
    // DelayedActivationBase: builds the block and restarts lane 0 on the
    // list's channel data (the cost is committed already).
    void OnActivationComplete() override { Activate(); }
    void Activate();
    // Drops the block and goes to state 0. The cost is given back on the
    // control side: at once when called there through ExecuteAndWait (see
    // DeactivateOnSubrate), else by a queued request.
    void Deactivate() override;
    bool IsReadyToActivate() override;

    // ----- Control side -----
    // The reservation steps when Enable is on: refused -> the channel's
    // owner is told (or, without an owner object, Enable goes off), state
    // 0, false; reserved but waiting -> state 1 two blocks ahead; reserved
    // -> committed, state 2 and Activate. True when Enable is off. The state
    // change and Activate run on the sub-rate side (ExecuteAndWait).
    bool TryActivate(const ModulationSourceData* data);
    // Under the cost mutex: true when the cost is committed (committing it
    // now when it is only reserved).
    bool TryCommitCost();
    // The disabled-for-cost flag at once; "Enable" := 0 (DIRECT) and the
    // "ERROR: " line on the control side: here, or, called on an audio
    // thread (a program's activation in the sub-rate pass), through the
    // audio side's ring to "Edit Transaction".
    void DisableForCost();
    // Deactivate on the sub-rate side, then the cost is given back (on an
    // audio thread through a queued request).
    void DeactivateOnSubrate();

    // Audio side reads.
    ModulatorBaseSubRateParams* GetParamsFor(const ModulationSourceData& data) const override;
    ModulationValuePair GetOutputValues(const ModulationSourceData& data, int outputIndex) const override;
    int GetBuiltType() const { return mBuiltType; }
    bool IsDisabledForCost() const { return mDisabledForCost.load(std::memory_order_relaxed); }
    const FixedSynthesisCostAllocationTracker& GetCostTracker() const { return mCostTracker; }
    CommonModulatorList* GetOwningList() const { return mOwningList; }
    bool IsRequestPending() const { return mRequestPending.load(std::memory_order_acquire); }

protected:
    void AboutToDeleteOldObjectOnTypeChange(ModulatorBase* oldObject) override;

private:
    enum class Request : int { ACTIVATE = 1, COMMIT = 2, RELEASE = 3 };

    // Sub-rate side: one request at a time; false when the queue is full
    // (asked again in a later block).
    bool PostRequest(Request request);
    void ConsumeOutcome(const ModulationSourceData& data);
    // The reservation steps; the outcome only (no state change).
    CostOutcome ReserveForActivation(const ModulationSourceData* data);
    // Control side: what a request asks for.
    void HandleRequest(Request request);
    // Control side: Enable off and the report.
    void SwitchOffForCost();
    void ReleasePendingCost();
    // The sub-rate part of Deactivate.
    void DropBlock();
    const ModulationSourceData* GetChannelData() const;

    CommonModulatorList* const mOwningList;
    // Sub-rate side.
    int mBuiltType = -1;
    ModulatorBaseSubRateParams* mBlock = nullptr;
    alignas(16) float mCachedValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ModulatorParamsStorage mStorage;
    // Shared.
    FixedSynthesisCostAllocationTracker mCostTracker;
    std::atomic<bool> mDisabledForCost{false};
    std::atomic<bool> mRequestPending{false};
    std::atomic<int> mOutcome{static_cast<int>(CostOutcome::NONE)};
    // Set by a deactivation on the sub-rate side; the control side gives the
    // cost back before it reserves again.
    std::atomic<bool> mReleasePending{false};
};

} // namespace Quorvane
