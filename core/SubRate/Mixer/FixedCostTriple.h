#pragma once

#include <cstdint>

namespace Quorvane {

// Fixed costs as the performance's budget sums add them up: synthesis
// cost, effect slots and mixer cost.
struct FixedCostTriple {
    std::uint32_t synthesisCost = 0;
    std::uint32_t effectSlots = 0;
    std::uint32_t mixerCost = 0;

    friend bool operator==(const FixedCostTriple& a, const FixedCostTriple& b)
    {
        return a.synthesisCost == b.synthesisCost && a.effectSlots == b.effectSlots && a.mixerCost == b.mixerCost;
    }
};

} // namespace Quorvane
