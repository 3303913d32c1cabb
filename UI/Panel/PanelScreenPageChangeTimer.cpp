#include "UI/Panel/PanelScreenPageChangeTimer.h"

#include "Engine/Context/Context.h"
#include "UI/Panel/PanelBase.h"

namespace Quorvane {

PanelScreenPageChangeTimer::PanelScreenPageChangeTimer(PanelBase* panel)
    : mLastChangeTime(panel->Now())
    , mTimerPanel(panel)
    , mSignal(std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] {
        if (IsRunning())
            RunPageChangeTimer();
    }))
{
}

PanelScreenPageChangeTimer::~PanelScreenPageChangeTimer()
{
    // The callback only raises the signal: waiting for it never waits on the
    // tree lock.
    Stop(true);
    mSignal.reset();
}

void PanelScreenPageChangeTimer::TimerCallback()
{
    mSignal->Raise();
}

bool PanelScreenPageChangeTimer::PageChangeDue(int button)
{
    const double now = mTimerPanel->Now();
    if (now - mLastChangeTime < kDebounceMs)
        return false;
    mLastChangeTime = now;
    mPendingButton = -1;
    return true;
}

void PanelScreenPageChangeTimer::RunPageChangeTimer()
{
    ObjectTreeLock::WriteGuard tree(mTimerPanel->GetEngineContext().GetObjectTreeLock());
    PageChangeDue(mPendingButton);
    Stop(false);
}

} // namespace Quorvane
