#pragma once

#include <atomic>
#include <memory>

#include "Storage/ServerObject.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {
class PanelBase;
}

namespace Quorvane::CommonPanel {

// Makes one LED blink with its own lit and dark lengths, in timer periods.
// Each tick counts down; at zero the LED toggles and the countdown takes
// the new state's length. The timer only counts and raises a signal: the
// toggle runs on the panel's thread, so the timer's thread touches no LED
// and takes no lock, and StopBlinking never waits on work that needs the
// object-tree lock.
class LedBlinker : public SharedThreadTimer {
public:
    explicit LedBlinker(PanelBase& panel);
    ~LedBlinker() override;

    void TimerCallback() override;
    // Stops the timer (waiting for a running tick: it takes no lock), then
    // darkens the LED at once.
    void StopBlinking();
    // The toggle (the signal's work; tests call it).
    void Toggle();

    int ledId = 0;
    bool ledState = false;
    int onTicks = 1;
    int offTicks = 1;

    void SetCountdown(int countdown) { mCountdown.store(countdown, std::memory_order_release); }
    int GetCountdown() const { return mCountdown.load(std::memory_order_acquire); }
    int GetToggleCount() const { return mToggles; }

private:
    PanelBase& mPanel;
    std::atomic<int> mCountdown{1};
    int mToggles = 0;
    // The toggle is due (set by the timer, taken by the signal's work).
    std::atomic<bool> mDue{false};
    std::unique_ptr<PanelThread::Signal> mSignal;
};

} // namespace Quorvane::CommonPanel
