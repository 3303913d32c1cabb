/*
 * Turns clock times queued by producers into timing clock messages sent from one thread. Producers
 * only push into two rings, one of absolute times and one of delays, and count what does not fit.
 * Run takes one entry at a time, sleeps until it is due and sends it, so entries behind it in
 * either ring wait until it is out.
 */
#include "MIDI/MidiClockBroadcaster.h"

#include "MIDI/MidiDeviceGroup.h"
#include "MIDI/MidiMessage.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace Quorvane {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// Longest single sleep, so that a stop request is noticed quickly.
constexpr std::int64_t kMaxSleepNanoseconds = 10000000;

struct timespec ToTimespec(std::int64_t nanoseconds)
{
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    time.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return time;
}

} // namespace

MidiClockBroadcaster::MidiClockBroadcaster(MidiDeviceGroup& outputs)
    : Thread(kThreadName), mOutputs(outputs)
{
}

MidiClockBroadcaster::~MidiClockBroadcaster()
{
    // Run uses the rings and counters, so the thread has to end before these members are
    // destroyed.
    Stop(kDefaultStopTimeoutMs);
}

std::int64_t MidiClockBroadcaster::GetMonotonicNanoseconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
}

bool MidiClockBroadcaster::ScheduleClock(std::int64_t monotonicNanoseconds)
{
    if (mTimes.Push(std::move(monotonicNanoseconds)))
        return true;
    mDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool MidiClockBroadcaster::ScheduleClockAfter(std::int64_t delayNanoseconds)
{
    std::int64_t delay = delayNanoseconds > 0 ? delayNanoseconds : 0;
    if (mDelays.Push(std::move(delay)))
        return true;
    mDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool MidiClockBroadcaster::SleepUntil(std::int64_t deadline)
{
    while (!ShouldStop()) {
        const std::int64_t now = GetMonotonicNanoseconds();
        if (now >= deadline)
            return true;
        // A deadline 25 ms away is slept in slices of 10, 10 and about 5 ms, with the stop flag
        // checked between them.
        const struct timespec until = ToTimespec(std::min(deadline, now + kMaxSleepNanoseconds));
        // The wake-up time is absolute, so repeating a sleep that a signal cut short adds no
        // delay.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    return false;
}

void MidiClockBroadcaster::Run()
{
    const MidiMessage& clock = MidiMessage::GetTimingClockMessage();
    const struct timespec idle = ToTimespec(std::int64_t{kIdleSleepMicroseconds} * 1000);
    while (!ShouldStop()) {
        std::int64_t time = 0;
        std::int64_t delay = 0;
        // Delays go first: an absolute time is taken only when the delay ring is empty.
        if (mDelays.Pop(delay)) {
            time = GetMonotonicNanoseconds() + delay;
        } else if (!mTimes.Pop(time)) {
            clock_nanosleep(CLOCK_MONOTONIC, 0, &idle, nullptr);
            continue;
        }
        if (!SleepUntil(time))
            break;
        mOutputs.SendMessage(clock);
        mSent.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace Quorvane
