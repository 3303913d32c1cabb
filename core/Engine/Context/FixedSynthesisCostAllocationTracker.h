#pragma once

#include "Engine/Context/FixedCostAllocationTrackerBase.h"

namespace Quorvane {

// A share of the synthesis budget; a program patch holds one named
// "ProgramPatchBase".
class FixedSynthesisCostAllocationTracker : public FixedCostAllocationTrackerBase {
public:
    explicit FixedSynthesisCostAllocationTracker(SystemCost& cost, const char* name = "ProgramPatchBase")
        : FixedCostAllocationTrackerBase(name, FixedCostKind::SYNTHESIS, cost)
    {
    }
};

} // namespace Quorvane
