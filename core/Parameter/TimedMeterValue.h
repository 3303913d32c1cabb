#pragma once

#include <atomic>

#include "Parameter/ReadOnlyIntParameter.h"
#include "System/SharedThreadTimer.h"

namespace Quorvane {

// A read-only integer that a timer refreshes: once per interval it
// publishes the reading that its producers accumulated since the last tick
// (SetValue, DIRECT, on the "SharedThreadTimer" thread) and starts the
// reading again from the descriptor's minimum. After Deactivate the next
// tick shows the minimum and stops the timer.
//
// Producers may write the reading from any thread (each access is one
// atomic int; reads acquire, resets release). Meter classes override
// GetReading to compute their reading instead.
class TimedMeterValue : public ReadOnlyIntParameter, public SharedThreadTimer {
public:
    // Dummy descriptor and value 0 until the owner adds it with
    // AddParameter; the timer is not running.
    TimedMeterValue(const char* name, int intervalMs);
    // Stops the timer, waiting for a running tick.
    ~TimedMeterValue() override;

    // Nothing when active. Otherwise active, the reading reset, and the
    // timer started with the interval: at once, or with postToSubrate from
    // the "Edit Transaction" thread (for callers on the audio side: queued
    // through the audio threads' lock-free task rings; when the ring is full
    // the meter stays inactive, so that a later Activate tries again).
    void Activate(bool postToSubrate);
    // The timer runs on until its next tick, which stops it.
    void Deactivate();
    bool IsActive() const { return mActive.load(std::memory_order_acquire); }
    int GetIntervalMs() const { return mIntervalMs; }

    // The reading, loaded with acquire order.
    virtual int GetReading();
    // One tick (timer thread): publish the reading (or, once deactivated,
    // stop the timer and publish the minimum), then reset the reading.
    virtual void Update();

    // For producers: replaces the reading (release order).
    void SetReading(int reading) { mReading.store(reading, std::memory_order_release); }
    // For producers that must not overwrite a concurrent change: one
    // compare-and-swap attempt from `expected` to `desired`; false (nothing
    // changed) when the reading was not `expected`.
    bool TryReplaceReading(int expected, int desired)
    {
        return mReading.compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                std::memory_order_acquire);
    }

protected:
    void TimerCallback() override { Update(); }
    // The reading becomes the descriptor's minimum (0 when that is not an
    // int).
    void ResetReading();
    int GetMinimumReading();

private:
    int mIntervalMs;
    std::atomic<bool> mActive{false};
    std::atomic<int> mReading{0};
};

} // namespace Quorvane
