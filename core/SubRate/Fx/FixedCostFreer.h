#pragma once

namespace Quorvane {

// Frees fixed cost by ending sounds; the sounding-track manager implements
// it. Insert-effect slots call it when every effect slot is taken or
// promised.
class FixedCostFreer {
public:
    virtual ~FixedCostFreer() = default;

    // Kills sounds so that `effectSlots` effect slots become free; the slots
    // those sounds hold are counted as pending release. Called with
    // FixedCostMutex held; must not wait for anything else.
    virtual void FreeFixedCost(int effectSlots) = 0;
};

} // namespace Quorvane
