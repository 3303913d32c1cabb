#pragma once

#include <memory>

#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PanelBase;

// The 200 ms debounce of page changes. RequestPageChange (id) answers false
// when the request may be carried out now (200 ms or more since the last
// request answered so: this one becomes the last, and nothing is pending),
// and true when it was deferred: the id is kept as the pending one and the
// timer (re)started with 200 ms, unless that id was pending already. A
// derived class overrides RequestPageChange to carry requests out and calls
// this one as its debounce.
//
// The timer only raises a signal; its work runs on the panel's thread under
// the object-tree lock: RequestPageChange with the pending id, through the
// virtual slot (an override carries the change out), then the timer stops.
// A signal that arrives after the timer was stopped does nothing.
class PanelScreenPageChangeTimer : public SharedThreadTimer {
public:
    static constexpr int kDebounceMs = 200;

    explicit PanelScreenPageChangeTimer(PanelBase* panel);
    ~PanelScreenPageChangeTimer() override;

    void TimerCallback() override;
    // False: carry the request out now; true: deferred (see the class
    // comment).
    virtual bool RequestPageChange(int id);

    // The timer's work (the panel's thread; tests call it with the panel's
    // clock set).
    void RunPageChangeTimer();

    // The panel clock's time of the last request answered false.
    double GetLastChangeTime() const { return mLastChangeTime; }
    // The panel's clock was replaced: the last change counts as made at
    // `now` on the new one (PanelBase::SetClock).
    void RestartDebounce(double now) { mLastChangeTime = now; }
    // The id deferred, -1 for none.
    int GetPendingId() const { return mPendingId; }

protected:
    PanelBase* GetTimerPanel() const { return mTimerPanel; }

private:
    PanelBase* mTimerPanel;
    double mLastChangeTime;
    int mPendingId = -1;
    std::unique_ptr<PanelThread::Signal> mSignal;
    // `sync` waits for a deferred change.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace Quorvane
