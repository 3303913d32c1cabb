#pragma once

#include "TestSupport/AllocationCounter.h"

namespace Quorvane::FilterTest {

// Counts operator new calls made on any thread while an instance lives.
using AllocationCount = Testing::AllThreadsAllocationCount;

} // namespace Quorvane::FilterTest
