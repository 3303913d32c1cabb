#pragma once

// Counts heap allocations (global operator new) of the whole modulation test
// program, but only on threads that count: inside an AllocationCountingScope
// on the calling thread, or on threads marked with MarkCurrentThread while
// counting on all marked threads is switched on. The program's operator new
// and delete are those of AllocationCounter.cpp; no other test file of the
// program may define them.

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

} // namespace Quorvane::Testing
