/*
 * Replaces the program's global operator new and delete with versions on malloc, aligned_alloc and
 * free, so that allocations made through them can be counted. The new operators pass through
 * Count, which adds to up to three tallies: one per thread for scopes, one shared by marked
 * threads and one for all threads. The classes at the end only flip the switches Count tests and
 * read the tallies back. Deletes are not counted.
 */
#include "TestSupport/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool tScopeCounting = false;
// Only grows: scopes take differences of it, so nothing resets it. Being thread-local, it needs no
// atomic operations.
thread_local std::uint64_t tCount = 0;
thread_local bool tMarked = false;
std::atomic<bool> gCountingMarked{false};
std::atomic<std::uint64_t> gMarkedCount{0};
std::atomic<bool> gCountingAll{false};
std::atomic<std::uint64_t> gAllCount{0};

// The three tests are independent, so one allocation can add to all three tallies. Nothing here
// may use operator new, which would call back into Count without end.
void Count()
{
    if (tScopeCounting)
        ++tCount;
    if (tMarked && gCountingMarked.load(std::memory_order_relaxed))
        gMarkedCount.fetch_add(1, std::memory_order_relaxed);
    if (gCountingAll.load(std::memory_order_relaxed))
        gAllCount.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size)
{
    Count();
    // malloc(0) may return null, which would pass for a failure, so an empty request asks for one
    // byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    Count();
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
    // 128. Size 0 rounds to 0, and one whole alignment unit is requested instead.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded ? rounded : align))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    Count();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    Count();
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, alignment);
}
// The nothrow aligned forms too: otherwise they come from the C++ library
// (or a sanitizer's runtime) while the deletes here free their memory.
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null
    // here.
    try {
        return AllocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    // free takes memory from aligned_alloc as well as malloc, and ignores null, so every delete
    // form can share it.
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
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
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

namespace Quorvane::Testing {

void AllocationCounter::MarkCurrentThread(bool marked)
{
    tMarked = marked;
}

void AllocationCounter::SetCountingMarkedThreads(bool on)
{
    gCountingMarked.store(on, std::memory_order_relaxed);
}

bool AllocationCounter::IsCurrentThreadCounted()
{
    return tMarked && gCountingMarked.load(std::memory_order_relaxed);
}

std::uint64_t AllocationCounter::GetMarkedThreadsCount()
{
    return gMarkedCount.load(std::memory_order_relaxed);
}

void AllocationCounter::ResetMarkedThreadsCount()
{
    gMarkedCount.store(0, std::memory_order_relaxed);
}

// Keeps the previous flag so that an inner scope's end leaves an outer one counting. With 2
// allocations before an inner scope and 3 inside it, the inner reports 3 and the outer 5.
AllocationCountingScope::AllocationCountingScope() : mWasCounting(tScopeCounting), mStart(tCount)
{
    tScopeCounting = true;
}

AllocationCountingScope::~AllocationCountingScope()
{
    tScopeCounting = mWasCounting;
}

std::uint64_t AllocationCountingScope::GetCount() const
{
    // Must be called on the constructing thread, since tCount differs on each thread.
    return tCount - mStart;
}

AllThreadsAllocationCount::AllThreadsAllocationCount()
{
    // Zeroed before the switch goes on, so no counted allocation is wiped. The tally is shared, so
    // a second object restarts it for the first.
    gAllCount.store(0);
    gCountingAll.store(true);
}

AllThreadsAllocationCount::~AllThreadsAllocationCount()
{
    gCountingAll.store(false);
}

std::uint64_t AllThreadsAllocationCount::Stop()
{
    gCountingAll.store(false);
    return gAllCount.load();
}

} // namespace Quorvane::Testing
