/*
 * Shares one record of the core count and of the counter ticks available per block, and turns tick
 * counts into percentages. MeasureCycleBudget times the counter against the steady clock and
 * passes the result to SetCycleBudget, which derives the capacity of all cores from it. Budget and
 * usage must come from the same counter, since its unit depends on the platform.
 */
#include "Engine/Context/CpuInfo.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Quorvane {

namespace {

std::mutex sInstanceMutex;
std::atomic<CpuInfo*> sInstance{nullptr};

} // namespace

CpuInfo& CpuInfo::GetInstance()
{
    if (CpuInfo* instance = sInstance.load(std::memory_order_acquire))
        return *instance;
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    // Another thread may have created the instance between the first check and the lock.
    if (CpuInfo* instance = sInstance.load(std::memory_order_relaxed))
        return *instance;
    CpuInfo* created = new CpuInfo;
    sInstance.store(created, std::memory_order_release);
    return *created;
}

CpuInfo::CpuInfo()
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    mCoreCount.store(cores > 0 ? static_cast<std::uint32_t>(cores) : 1u, std::memory_order_relaxed);
}

CpuInfo::~CpuInfo()
{
    // The exchange clears the pointer only if it still names this object; a failed exchange
    // overwrites its expected value, hence the local copy.
    CpuInfo* self = this;
    sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CpuInfo::SetCycleBudget(std::uint32_t cyclesPerBlock)
{
    // Multiplied in 64 bits and then capped: 3,000,000,000 ticks on 8 cores would overflow 32 bits
    // and is stored as 4,294,967,295.
    const std::uint64_t capacity = std::uint64_t{cyclesPerBlock} * GetCoreCount();
    mCycleBudget.store(cyclesPerBlock, std::memory_order_release);
    mCapacity.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, std::numeric_limits<std::uint32_t>::max())),
                    std::memory_order_release);
}

bool CpuInfo::MeasureCycleBudget(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::uint64_t startCycles = ReadCycleCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 1)));
    const std::uint64_t endCycles = ReadCycleCounter();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (endCycles <= startCycles || seconds <= 0.0)
        return false;
    const double perBlock = (endCycles - startCycles) / seconds * kFramesPerBlock / kSampleRate;
    // A value below 1 would truncate to a budget of 0, for which the percentages are always 0.
    if (perBlock < 1.0)
        return false;
    SetCycleBudget(static_cast<std::uint32_t>(std::min(perBlock, 4294967295.0)));
    return true;
}

double CpuInfo::GetUsagePercent(std::uint64_t cycles) const
{
    // With a budget of 1,000,000 on 4 cores, 500,000 cycles are 12.5 percent here and 50 percent
    // in GetCoreUsagePercent.
    const std::uint32_t capacity = GetCapacity();
    return capacity == 0 ? 0.0 : 100.0 * static_cast<double>(cycles) / capacity;
}

double CpuInfo::GetCoreUsagePercent(std::uint64_t cycles) const
{
    const std::uint32_t budget = GetCycleBudget();
    return budget == 0 ? 0.0 : 100.0 * static_cast<double>(cycles) / budget;
}

std::uint64_t CpuInfo::ReadCycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#elif defined(__aarch64__)
    std::uint64_t ticks;
    asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
    return ticks;
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
#endif
}

} // namespace Quorvane
