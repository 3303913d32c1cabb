#pragma once

#include <cstdint>

namespace Quorvane::TovikPi {

// Time source of a PeriodClock: CLOCK_MONOTONIC by default, replaceable in
// tests. Both operations are called on the audio thread.
class MonotonicTimeSource {
public:
    virtual ~MonotonicTimeSource() = default;
    // Nanoseconds of CLOCK_MONOTONIC.
    virtual std::int64_t NowNanoseconds();
    // Sleeps until CLOCK_MONOTONIC reaches `deadline` (absolute, so a wake-up
    // that comes late does not shift later periods).
    virtual void SleepUntil(std::int64_t deadlineNanoseconds);
};

// Paces a sink that has no device: one period of 64 frames at 48 kHz.
//
// A timeline starts at t0 on the first wait; period n is due at
// t0 + n * 4000000 / 3 ns, computed from n in integer arithmetic so there is
// no drift however long it runs. A wait that finds itself more than one
// period past the due time has missed a deadline: it reports it and starts a
// new timeline at the current time instead of rushing to catch up.
// Unpaced, every wait returns at once (tests, benchmarks, offline rendering).
class PeriodClock {
public:
    // `time` is not owned and must outlive the clock; null uses the system
    // clock.
    explicit PeriodClock(bool paced = true, MonotonicTimeSource* time = nullptr);

    // Starts a new timeline at the next wait.
    void Restart();

    // Waits until the next period is due. Returns false when a deadline was
    // missed (and the timeline was restarted).
    bool WaitForNextPeriod();

    bool IsPaced() const { return mPaced; }
    // The time source's current time (system clock: CLOCK_MONOTONIC).
    std::int64_t NowNanoseconds() const { return mTime->NowNanoseconds(); }
    // Periods waited for on the current timeline (the next one's index).
    std::uint64_t GetPeriodIndex() const { return mNextIndex; }

    // Offset of period `index` from the start of its timeline.
    static constexpr std::int64_t PeriodOffsetNanoseconds(std::uint64_t index)
    {
        // Exact for 190 years of periods.
        return static_cast<std::int64_t>(index * 4000000ull / 3ull);
    }

private:
    MonotonicTimeSource* mTime;
    bool mPaced;
    bool mStarted = false;
    std::int64_t mStart = 0;
    std::uint64_t mNextIndex = 0;
};

} // namespace Quorvane::TovikPi
