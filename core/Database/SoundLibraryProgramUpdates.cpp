/*
 * Runs the installed updater over a set of performances and reports which of them it wrote. The
 * updater is reached through one process-wide pointer, so Install must come before the first
 * update that is meant to have an effect. Listeners are notified after the parked performance has
 * been released.
 */
#include "Database/SoundLibrary.h"

#include <atomic>
#include <memory>
#include <thread>

#include "Bank/Loading/GlobalProgressItem.h"
#include "Database/PerformanceProgramUpdater.h"
#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

// Not owned: nothing here deletes the updater, so whoever installs it must keep it alive while
// updates can run.
std::atomic<PerformanceProgramUpdater*> sUpdater{nullptr};

} // namespace

void PerformanceProgramUpdater::Install(PerformanceProgramUpdater* updater)
{
    // Release pairs with the acquire in Get: a thread that sees the pointer also sees the updater
    // as it was set up before Install.
    sUpdater.store(updater, std::memory_order_release);
}

PerformanceProgramUpdater* PerformanceProgramUpdater::Get()
{
    return sUpdater.load(std::memory_order_acquire);
}

bool SoundLibrary::UpdateProgramInPerformance(const SparseSet<long>& performanceIds, bool makeBackup,
                                              std::vector<ProgramUpdate>& updates)
{
    updates.clear();
    SparseSet<long> written;
    {
        // The current performance stays parked until the performances are
        // written, also when an update throws.
        CurrentPerformanceParking::Scope parked(mParking, GetServices().currentPerformance);
        if (mParkingPause.count() > 0)
            std::this_thread::sleep_for(mParkingPause);
        std::unique_ptr<GlobalProgressItem> progress;
        if (Context::sContext != nullptr)
            progress = std::make_unique<GlobalProgressItem>("Update program in performance", performanceIds.Count());
        PerformanceProgramUpdater* updater = PerformanceProgramUpdater::Get();
        performanceIds.ForEachId([&](long rowId) {
            // Counted before the outcome is known, so skipped ids also move the bar towards its
            // total.
            if (progress)
                progress->AddProgress(1);
            ProgramUpdate update;
            update.performanceRowId = rowId;
            if (updater != nullptr && updater->UpdatePerformance(rowId, makeBackup, update)) {
                written.Add(rowId);
                updates.push_back(std::move(update));
            }
        });
        SynchronizeWithProgress();
    }
    // Of the performances written only: skipped ids did not change.
    NotifySoundsChanged(written);
    // True even when nothing was written or no updater is installed; callers must look at
    // `updates`.
    return true;
}

} // namespace Quorvane
