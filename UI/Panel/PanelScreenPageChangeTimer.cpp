/*
 * Spaces page changes out by the panel's clock. A request that comes too soon is kept as the
 * pending id and made again on the panel's thread after the timer has raised the signal.
 */
#include "UI/Panel/PanelScreenPageChangeTimer.h"

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelScreenPageChangeTimer::PanelScreenPageChangeTimer(PanelBase* panel)
    : mTimerPanel(panel)
    , mLastChangeTime(panel->Now())
    , mSignal(std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
        if (IsRunning())
            RunPageChangeTimer();
    }))
    , mSettling(panel, *this)
{
}

PanelScreenPageChangeTimer::~PanelScreenPageChangeTimer()
{
    // The callback only raises the signal: waiting for it never waits on the
    // tree lock.
    Stop(true);
    // Only after the stop, because TimerCallback uses mSignal.
    mSignal.reset();
}

void PanelScreenPageChangeTimer::TimerCallback()
{
    PanelSettlingDelays::Firing firing(mSettling);
    mSignal->Raise();
}

bool PanelScreenPageChangeTimer::RequestPageChange(int id)
{
    const double now = mTimerPanel->Now();
    if (now - mLastChangeTime >= kDebounceMs) {
        mPendingId = -1;
        mLastChangeTime = now;
        return false;
    }
    // Repeating the pending id does not restart the timer. After a change at 1000 ms, id 5
    // deferred at 1100 stays due at 1300.
    if (id != mPendingId) {
        mPendingId = id;
        Start(kDebounceMs);
    }
    return true;
}

void PanelScreenPageChangeTimer::RunPageChangeTimer()
{
    ObjectTreeLock::WriteGuard tree(mTimerPanel->GetEngineContext().GetObjectTreeLock());
    RequestPageChange(mPendingId);
    Stop(false);
}

} // namespace Quorvane
