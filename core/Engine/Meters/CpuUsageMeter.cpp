/*
 * Accumulates period timings on one writer thread and lets another thread read them as a
 * consistent set. The writer brackets its stores with two increments of mSequence, and the reader
 * retries until it sees the same even value on both sides of its reads. Totals only grow; a window
 * is the difference from the previous snapshot.
 */
#include "Engine/Meters/CpuUsageMeter.h"

namespace Quorvane {

void CpuUsageMeter::RecordPeriod(std::uint64_t cycles)
{
    const std::uint32_t sequence = mSequence.load(std::memory_order_relaxed);
    // Odd means an update is in progress: from 4 the counter goes to 5 here and to 6 at the end.
    mSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);

    std::uint64_t peak = mPeak.load(std::memory_order_relaxed);
    if (mPeakReset.exchange(false, std::memory_order_acq_rel))
        peak = 0;
    if (cycles > peak)
        peak = cycles;
    mPeak.store(peak, std::memory_order_relaxed);
    mTotal.store(mTotal.load(std::memory_order_relaxed) + cycles, std::memory_order_relaxed);
    mPeriods.store(mPeriods.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    mLast.store(cycles, std::memory_order_relaxed);

    mSequence.store(sequence + 2, std::memory_order_release);
}

CpuUsageMeter::Window CpuUsageMeter::Snapshot() const
{
    for (;;) {
        const std::uint32_t before = mSequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        Window window;
        window.periods = mPeriods.load(std::memory_order_relaxed);
        window.totalCycles = mTotal.load(std::memory_order_relaxed);
        window.peakCycles = mPeak.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (mSequence.load(std::memory_order_relaxed) == before)
            return window;
    }
}

CpuUsageMeter::Window CpuUsageMeter::TakeWindow()
{
    const Window now = Snapshot();
    Window window;
    window.periods = now.periods - mTaken.periods;
    window.totalCycles = now.totalCycles - mTaken.totalCycles;
    // The peak is not a running total, so an empty window must report 0 rather than the old peak.
    window.peakCycles = window.periods == 0 ? 0 : now.peakCycles;
    mTaken = now;
    // The writer owns mPeak, so the reset is only requested here and takes effect in the next
    // RecordPeriod.
    mPeakReset.store(true, std::memory_order_release);
    return window;
}

} // namespace Quorvane
