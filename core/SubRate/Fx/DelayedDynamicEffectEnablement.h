#pragma once

#include <cstdint>

#include "Engine/Context/FixedMixerCostAllocationTracker.h"
#include "SubRate/Modulation/DelayedActivationBase.h"

namespace Quorvane {

class DynamicInsertEffect;

// The enabled state of an insert-effect slot's effect as the audio side
// sees it: while on (RUNNING) the effect's fixed cost is committed against
// the mixer budget; WAITING_FOR_RESOURCES while the budget has room only once
// killed sounds have ended; DEACTIVATION_PENDING from "Enable" off until the
// audio side has faded the effect out, and only then is the cost given back.
//
// Threads: the sub-rate pass of the "Main Audio" thread (control-side
// callers hand their work to it through the transaction fifo). It never
// waits for FixedCostMutex: a reservation or commit that finds the mutex held
// is tried again in the next block, and a release that finds it held is
// recorded and completed at the next pass. Nothing allocates.
class DelayedDynamicEffectEnablement : public DelayedActivationBase {
public:
    static constexpr const char* kFailureMessage = "Insufficient Fixed Cost For Insert Effect";

    DelayedDynamicEffectEnablement(DynamicInsertEffect& slot, SystemCost& cost);

    // Reserves the effect's fixed cost: RUNNING (committed) when the budget
    // has room, WAITING_FOR_RESOURCES when it has room only once killed
    // sounds end, the failure report when it has none.
    void Start();
    // Gives the cost back (OFF), then starts again when the effect is
    // enabled, unless `keepOff`.
    void Restart(bool keepOff);
    // Once per block, before the effect computes: completes recorded
    // releases and failure reports, retries a start that found the mutex
    // held and completes a waiting commit.
    void Poll();
    // Completes a release recorded while the mutex was held elsewhere.
    void CompletePendingRelease()
    {
        if (mReleasePending)
            Release();
    }
    // After "Enable" changed (`enableChanged`) or the slot got a new effect.
    void Update(bool enableChanged);

    // Commits the reservation; then the effect's OnCostCommitted.
    void OnActivationComplete() override;
    // Restart(false).
    void Deactivate() override;
    // Commits the reservation when it is not committed; false when the mutex
    // is held elsewhere.
    bool IsReadyToActivate() override;

    const FixedMixerCostAllocationTracker& GetTracker() const { return mTracker; }
    // What the tracker holds, including a release still to be completed.
    // Control side: takes FixedCostMutex.
    std::uint32_t GetHeldCost() const { return mTracker.GetAmount(); }
    bool IsReleasePending() const { return mReleasePending; }
    bool IsReportPending() const { return mReportPending; }

private:
    // Gives the tracker's cost back now, or records it when the mutex is
    // held elsewhere. True when done now.
    bool Release();
    void Report();

    DynamicInsertEffect& mSlot;
    FixedMixerCostAllocationTracker mTracker;
    bool mStartPending = false;
    bool mReleasePending = false;
    bool mReportPending = false;
};

} // namespace Quorvane
