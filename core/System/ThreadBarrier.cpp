/*
 * Counts arrivals and releases the waiting threads through a generation number that the last
 * arrival raises.
 */
#include "System/ThreadBarrier.h"

#include "System/CpuRelax.h"

#include <algorithm>

namespace Quorvane {

namespace {

constexpr int kSpinCount = 500;

} // namespace

ThreadBarrier::ThreadBarrier(int count)
    : mCount(std::max(count, 1))
{
}

void ThreadBarrier::Wait()
{
    // Read before arriving: read afterwards, it could already be the new round's number, and the
    // thread would miss its release.
    const std::uint32_t generation = mGeneration.load(std::memory_order_acquire);
    if (mArrived.fetch_add(1, std::memory_order_acq_rel) + 1 == mCount) {
        // Reset before the new generation is published, so early arrivals of the next round count
        // from 0.
        mArrived.store(0, std::memory_order_relaxed);
        mGeneration.fetch_add(1, std::memory_order_release);
        mGeneration.notify_all();
        return;
    }
    for (int spin = 0; spin < kSpinCount; ++spin) {
        if (mGeneration.load(std::memory_order_acquire) != generation)
            return;
        CpuRelax();
    }
    while (mGeneration.load(std::memory_order_acquire) == generation)
        mGeneration.wait(generation, std::memory_order_acquire);
}

} // namespace Quorvane
