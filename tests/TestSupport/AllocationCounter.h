#pragma once

// Counts heap allocations (global operator new) of a test program that links
// the allocation-counter library: inside an AllocationCountingScope on the
// calling thread, on threads marked with MarkCurrentThread while counting on
// all marked threads is switched on, or on every thread while an
// AllThreadsAllocationCount lives. The program's operator new and delete are
// those of AllocationCounter.cpp; no other test file of the program may
// define them.

#include <cstdint>

namespace Quorvane::Testing {

class AllocationCounter {
public:
    // Marks (or unmarks) the calling thread as one whose allocations count
    // while counting on marked threads is on.
    static void MarkCurrentThread(bool marked);
    static void SetCountingMarkedThreads(bool on);
    static std::uint64_t GetMarkedThreadsCount();
    static void ResetMarkedThreadsCount();
    // True on a marked thread while counting on marked threads is on.
    static bool IsCurrentThreadCounted();
};

// Counts the calling thread's allocations from construction on.
class AllocationCountingScope {
public:
    AllocationCountingScope();
    ~AllocationCountingScope();
    AllocationCountingScope(const AllocationCountingScope&) = delete;
    AllocationCountingScope& operator=(const AllocationCountingScope&) = delete;

    std::uint64_t GetCount() const;

private:
    bool mWasCounting;
    std::uint64_t mStart;
};

// Counts allocations on every thread from construction until Stop (or
// destruction).
class AllThreadsAllocationCount {
public:
    AllThreadsAllocationCount();
    ~AllThreadsAllocationCount();
    AllThreadsAllocationCount(const AllThreadsAllocationCount&) = delete;
    AllThreadsAllocationCount& operator=(const AllThreadsAllocationCount&) = delete;

    // Stops counting and returns the count.
    std::uint64_t Stop();
};

} // namespace Quorvane::Testing
