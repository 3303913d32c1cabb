#pragma once

#include <cstdint>

namespace Quorvane::FilterTest {

// Counts operator new calls (replaced for the filter test binary) made on
// any thread while an instance lives.
class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // Stops counting and returns the count.
    std::uint64_t Stop();
};

} // namespace Quorvane::FilterTest
