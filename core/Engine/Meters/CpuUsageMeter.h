#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane {

// The real time the main audio thread's periods take, in cycle-counter ticks
// (CpuInfo::ReadCycleCounter), for the CPU meters.
//
// The main audio thread records every period (RecordPeriod: a handful of
// stores, no lock, no system call). A control thread takes the figures since
// its previous call with TakeWindow; the two sides meet through a sequence
// counter, so the reader never sees half an update.
class CpuUsageMeter {
public:
    struct Window {
        std::uint64_t periods = 0;
        std::uint64_t totalCycles = 0;
        std::uint64_t peakCycles = 0;
        // Average cycles per period; 0 for an empty window.
        std::uint64_t GetAverage() const { return periods == 0 ? 0 : totalCycles / periods; }
    };

    CpuUsageMeter() = default;
    CpuUsageMeter(const CpuUsageMeter&) = delete;
    CpuUsageMeter& operator=(const CpuUsageMeter&) = delete;

    // Main audio thread only.
    void RecordPeriod(std::uint64_t cycles);

    // One control thread: the periods recorded since the previous call.
    Window TakeWindow();

    // The last period recorded (any thread).
    std::uint64_t GetLastPeriodCycles() const { return mLast.load(std::memory_order_relaxed); }
    // Periods recorded since construction (any thread).
    std::uint64_t GetPeriodCount() const { return mPeriods.load(std::memory_order_relaxed); }

private:
    Window Snapshot() const;

    std::atomic<std::uint32_t> mSequence{0};
    std::atomic<std::uint64_t> mPeriods{0};
    std::atomic<std::uint64_t> mTotal{0};
    std::atomic<std::uint64_t> mPeak{0};  // since the last window was taken
    std::atomic<std::uint64_t> mLast{0};
    std::atomic<bool> mPeakReset{false};

    // Reader side only.
    Window mTaken;
};

} // namespace Quorvane
