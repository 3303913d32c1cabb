// Replaces operator new for the filter test binary so that tests can count
// allocations around the audio-path operations.

#include "FilterAllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Off except while a counter runs, so the test framework's own allocations are left out.
std::atomic<bool> gCounting{false};
std::atomic<std::uint64_t> gAllocations{0};

void* CountedAllocate(std::size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size 0, which would look like a failure, so one byte is
    // requested.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size);
}
// Every replaced delete uses free, matching the malloc above.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace Quorvane::FilterTest {

AllocationCount::AllocationCount()
{
    // Resets before counting starts. The total is shared, so overlapping instances would disturb
    // each other.
    gAllocations.store(0);
    gCounting.store(true);
}

AllocationCount::~AllocationCount()
{
    gCounting.store(false);
}

std::uint64_t AllocationCount::Stop()
{
    // Counting ends before the total is read. A second call returns the same total.
    gCounting.store(false);
    return gAllocations.load();
}

} // namespace Quorvane::FilterTest
