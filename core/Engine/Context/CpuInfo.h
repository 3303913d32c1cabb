#pragma once

#include <atomic>
#include <cstdint>

#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// What the engine knows of the processor: the number of cores and the cycle
// budget of one 64-frame audio block at 48 kHz.
//
// The one instance is created on first use and registered for ordered
// shutdown. Its budget and capacity are 0 until measured (MeasureCycleBudget)
// or set; every figure derived from them reads 0 until then rather than
// dividing by 0.
//
// "Cycles" are ticks of the processor's cycle counter (the time-stamp counter
// on x86-64, the generic timer on Arm, nanoseconds elsewhere); what counts is
// that costs and budgets are measured with the same counter. All figures are
// atomics: any thread may read them, the audio threads included.
class CpuInfo : public DeletedAtShutdown {
public:
    static constexpr std::uint32_t kFramesPerBlock = 64;
    static constexpr std::uint32_t kSampleRate = 48000;

    static CpuInfo& GetInstance();

    // At least 1.
    std::uint32_t GetCoreCount() const { return mCoreCount.load(std::memory_order_relaxed); }
    // Cycles in one block on one core; 0 until measured.
    std::uint32_t GetCycleBudget() const { return mCycleBudget.load(std::memory_order_acquire); }
    // Cycles in one block over all cores; 0 until measured.
    std::uint32_t GetCapacity() const { return mCapacity.load(std::memory_order_acquire); }
    bool IsMeasured() const { return GetCapacity() != 0; }

    // Sets the budget per block and core; the capacity is budget x cores.
    void SetCycleBudget(std::uint32_t cyclesPerBlock);

    // Counts the cycle counter against the monotonic clock for about
    // `milliseconds` and sets the budget from the rate. Blocks the caller;
    // false (nothing changed) when the counter did not advance.
    bool MeasureCycleBudget(int milliseconds = 20);

    // `cycles` used in one block as a share of the capacity, in percent
    // (0 .. 100 and above when over budget); 0 while not measured.
    double GetUsagePercent(std::uint64_t cycles) const;
    // The same against one core's budget.
    double GetCoreUsagePercent(std::uint64_t cycles) const;

    // The cycle counter now. No system call.
    static std::uint64_t ReadCycleCounter();

private:
    CpuInfo();
    ~CpuInfo() override;

    std::atomic<std::uint32_t> mCoreCount{1};
    std::atomic<std::uint32_t> mCycleBudget{0};
    std::atomic<std::uint32_t> mCapacity{0};
};

} // namespace Quorvane
