#pragma once

#include "Engine/Context/SpscRing.h"
#include "MIDI/MidiClockOutput.h"
#include "System/Thread.h"

#include <atomic>
#include <cstdint>

namespace Quorvane {

class MidiDeviceGroup;

// Sends the MIDI timing clock (F8) to an output device group at scheduled
// times. The engine schedules clock times (CLOCK_MONOTONIC nanoseconds) into
// a ring of 33 slots from one producer thread, the audio side included:
// ScheduleClock never blocks, allocates or makes a system call. The
// broadcaster's thread takes the times in order, sleeps until each and
// sends the clock; a time already past is sent at once. With nothing
// scheduled it looks again every 250 microseconds, until stopped.
//
// As a MidiClockOutput it also takes clocks due some time after they are
// handed in (the MIDI sync manager's internal clock): those go into a second
// ring of the same size, and the thread measures the delay from the moment
// it takes the entry, which is at most about 250 microseconds late.
class MidiClockBroadcaster : public Thread, public MidiClockOutput {
public:
    static constexpr const char* kThreadName = "MIDI Clock";
    static constexpr std::size_t kRingSlots = 33;
    static constexpr int kIdleSleepMicroseconds = 250;

    explicit MidiClockBroadcaster(MidiDeviceGroup& outputs);
    ~MidiClockBroadcaster() override;

    // Producer side (one thread). False when the ring is full (the clock is
    // then not sent).
    bool ScheduleClock(std::int64_t monotonicNanoseconds);
    // Producer side (one thread, may be another than ScheduleClock's).
    bool ScheduleClockAfter(std::int64_t delayNanoseconds) override;

    // Clocks sent so far.
    std::uint64_t GetSentCount() const { return mSent.load(std::memory_order_relaxed); }
    // Clocks that did not fit into the ring.
    std::uint64_t GetDroppedCount() const { return mDropped.load(std::memory_order_relaxed); }

    // The clock the times are measured with.
    static std::int64_t GetMonotonicNanoseconds();

protected:
    void Run() override;

private:
    // Sleeps until `deadline` or the stop flag; true when the deadline came.
    bool SleepUntil(std::int64_t deadline);

    MidiDeviceGroup& mOutputs;
    SpscRing<std::int64_t, kRingSlots> mTimes;
    SpscRing<std::int64_t, kRingSlots> mDelays;
    std::atomic<std::uint64_t> mSent{0};
    std::atomic<std::uint64_t> mDropped{0};
};

} // namespace Quorvane
