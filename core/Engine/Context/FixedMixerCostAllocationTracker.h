#pragma once

#include "Engine/Context/FixedCostAllocationTrackerBase.h"

namespace Quorvane {

// A share of the mixer budget (insert effects, EQs).
class FixedMixerCostAllocationTracker : public FixedCostAllocationTrackerBase {
public:
    FixedMixerCostAllocationTracker(SystemCost& cost, const char* name)
        : FixedCostAllocationTrackerBase(name, FixedCostKind::MIXER, cost)
    {
    }
};

} // namespace Quorvane
