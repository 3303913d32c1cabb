#pragma once

#include "MIDI/MidiInputDevice.h"
#include "MIDI/MidiTempoSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Quorvane {

// Measures the tempo of an incoming MIDI clock (24 timing clocks to the
// quarter note): listen to a device or group, or feed HandleClock directly.
// The tempo is the mean of the last (up to 24) clock intervals; a pause
// longer than one second, Start (FA) and Stop (FC) begin a new measurement,
// and the last tempo stays until a new one is measured. GetTempo is
// lock-free (audio side).
class MidiClockFollower : public MidiInputDevice::Listener, public MidiTempoSource {
public:
    static constexpr int kClocksPerQuarterNote = 24;
    static constexpr std::int64_t kMaxIntervalNanoseconds = 1000000000;

    explicit MidiClockFollower(double initialTempo = 120.0);

    double GetTempo() const override { return mTempo.load(std::memory_order_relaxed); }

    // A timing clock received at `monotonicNanoseconds`.
    void HandleClock(std::int64_t monotonicNanoseconds);
    // Forgets the intervals measured so far.
    void Restart();

    // True once a tempo has been measured since the last restart.
    bool HasMeasuredTempo() const { return mMeasured.load(std::memory_order_relaxed); }
    // Whether an external clock is arriving: a tempo was measured and the
    // last timing clock came at most one second before `monotonicNanoseconds`.
    bool IsReceiving(std::int64_t monotonicNanoseconds) const;
    bool IsReceiving() const;

    // The clock that stamps timing clocks arriving through HandleMidiMessage
    // (CLOCK_MONOTONIC nanoseconds by default; tests give their own). Set it
    // before the follower listens to anything.
    void SetTimeSource(std::function<std::int64_t()> now);

    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;

private:
    std::atomic<double> mTempo;
    std::atomic<bool> mMeasured{false};
    std::atomic<std::int64_t> mLastClockTime{-1};
    std::function<std::int64_t()> mNow;

    std::mutex mMutex;
    std::int64_t mLastClock = -1;
    std::array<std::int64_t, kClocksPerQuarterNote> mIntervals{};
    int mIntervalCount = 0;
    int mNextInterval = 0;
    std::int64_t mIntervalSum = 0;
};

} // namespace Quorvane
