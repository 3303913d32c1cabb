#pragma once

#include <mutex>

namespace Quorvane {

// The one process-wide mutex under which fixed-cost budgets, cost trackers
// and slot allocators change. It is recursive so that a caller may group
// several of these changes under one hold while each operation still takes it
// itself. Control side only; the audio threads never take it.
std::recursive_mutex& FixedCostMutex();

} // namespace Quorvane
