/*
 * Derives a tempo from the spacing of incoming timing clocks. HandleMidiMessage stamps each clock
 * and passes it to HandleClock, which keeps the latest intervals and their running sum under the
 * mutex. The results are published through atomics, so readers take no lock.
 */
#include "MIDI/MidiClockFollower.h"

#include "MIDI/MidiClockBroadcaster.h"

namespace Quorvane {

MidiClockFollower::MidiClockFollower(double initialTempo)
    : mTempo(initialTempo)
{
}

void MidiClockFollower::Restart()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // -1 marks that no clock has come yet, so the next one only sets the starting point. mTempo is
    // left alone and keeps its last value.
    mLastClock = -1;
    mIntervalCount = 0;
    mNextInterval = 0;
    mIntervalSum = 0;
    mMeasured.store(false, std::memory_order_relaxed);
    mLastClockTime.store(-1, std::memory_order_relaxed);
}

void MidiClockFollower::SetTimeSource(std::function<std::int64_t()> now)
{
    mNow = std::move(now);
}

bool MidiClockFollower::IsReceiving(std::int64_t monotonicNanoseconds) const
{
    const std::int64_t last = mLastClockTime.load(std::memory_order_relaxed);
    // The atomics are read one by one, not as a single snapshot, so a last time of -1 is ruled out
    // separately.
    return HasMeasuredTempo() && last >= 0 && monotonicNanoseconds - last <= kMaxIntervalNanoseconds;
}

bool MidiClockFollower::IsReceiving() const
{
    return IsReceiving(mNow ? mNow() : MidiClockBroadcaster::GetMonotonicNanoseconds());
}

void MidiClockFollower::HandleClock(std::int64_t monotonicNanoseconds)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::int64_t previous = mLastClock;
    mLastClock = monotonicNanoseconds;
    mLastClockTime.store(monotonicNanoseconds, std::memory_order_relaxed);
    if (previous < 0)
        return;
    const std::int64_t interval = monotonicNanoseconds - previous;
    if (interval <= 0 || interval > kMaxIntervalNanoseconds) {
        // Out of order, or the clock paused: measure afresh from here.
        mIntervalCount = 0;
        mNextInterval = 0;
        mIntervalSum = 0;
        return;
    }
    // In a full ring mNextInterval points at the oldest interval, which leaves the sum before it
    // is overwritten.
    if (mIntervalCount == kClocksPerQuarterNote)
        mIntervalSum -= mIntervals[static_cast<std::size_t>(mNextInterval)];
    else
        ++mIntervalCount;
    mIntervals[static_cast<std::size_t>(mNextInterval)] = interval;
    mIntervalSum += interval;
    mNextInterval = (mNextInterval + 1) % kClocksPerQuarterNote;

    const double meanInterval = static_cast<double>(mIntervalSum) / mIntervalCount;
    // 60e9 is a minute in nanoseconds: a mean interval of 20833333 ns times 24 is about 0.5 s,
    // which gives 120.
    mTempo.store(60.0e9 / (meanInterval * kClocksPerQuarterNote), std::memory_order_relaxed);
    mMeasured.store(true, std::memory_order_relaxed);
}

void MidiClockFollower::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    if (message.GetSize() != 1)
        return;
    switch (message.GetStatus()) {
    case MidiMessage::kTimingClock:
        HandleClock(mNow ? mNow() : MidiClockBroadcaster::GetMonotonicNanoseconds());
        break;
    case MidiMessage::kStart:
    case MidiMessage::kStop:
        Restart();
        break;
    default:
        break;
    }
}

} // namespace Quorvane
