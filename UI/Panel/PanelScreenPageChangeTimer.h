#pragma once

#include <memory>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PanelBase;

// The 200 ms debounce of page changes. The timer only raises a signal; its
// work runs on the panel's thread under the object-tree lock: the pending
// change (PageChangeDue with the pending button), then the timer stops. A
// signal that arrives after the timer was stopped does nothing.
class PanelScreenPageChangeTimer : public SharedThreadTimer {
public:
    static constexpr int kDebounceMs = 200;

    explicit PanelScreenPageChangeTimer(PanelBase* panel);
    ~PanelScreenPageChangeTimer() override;

    void TimerCallback() override;
    // The debounce bookkeeping: true (the change is made) when 200 ms have
    // passed since the last change.
    virtual bool PageChangeDue(int button);
    // The name the service pages use.
    bool RequestPageChange(int button) { return PageChangeDue(button); }

    // The timer's work (the panel's thread; tests call it with the panel's
    // clock set).
    void RunPageChangeTimer();

    double GetLastChangeTime() const { return mLastChangeTime; }
    int GetPendingButton() const { return mPendingButton; }

protected:
    PanelBase* GetTimerPanel() const { return mTimerPanel; }
    double mLastChangeTime;
    int mPendingButton = -1;

private:
    PanelBase* mTimerPanel;
    std::unique_ptr<PanelThread::Signal> mSignal;
};

} // namespace Quorvane
