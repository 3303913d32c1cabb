/*
 * Keeps each budget as running totals: Reserve adds to the reserved cycles, Commit moves them to
 * the committed ones, and the two release calls take them back out. Subtractions are clipped to
 * what is there, since the unsigned totals would otherwise wrap to huge values. The mutex is
 * recursive, so the cost freer can call AddPendingRelease from inside Reserve.
 */
#include "Engine/Context/SystemCost.h"

#include <algorithm>
#include <mutex>

#include "Engine/Context/FixedCostMutex.h"

namespace Quorvane {

void SystemCost::SetBudgetSize(FixedCostKind kind, std::uint64_t cycles)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    At(kind).size = cycles;
}

SystemCost::Budget SystemCost::GetBudget(FixedCostKind kind) const
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    return At(kind);
}

void SystemCost::SetCostFreer(CostFreer freer)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    mCostFreer = std::move(freer);
}

void SystemCost::AddPendingRelease(FixedCostKind kind, std::uint64_t cycles)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    Budget& budget = At(kind);
    // Never exceeds committed: with 100 committed and 80 pending, adding 50 gives 100.
    budget.pendingRelease = std::min(budget.committed, budget.pendingRelease + cycles);
}

bool SystemCost::Fits(const Budget& budget, std::uint64_t cycles)
{
    const std::uint64_t held = budget.committed - std::min(budget.committed, budget.pendingRelease) + budget.reserved;
    // Testing held first keeps the subtraction from wrapping when the size was set below what is
    // held. With size 1000, committed 900, pending 300 and reserved 200, held is 800 and up to 200
    // cycles fit.
    return held <= budget.size && cycles <= budget.size - held;
}

bool SystemCost::Reserve(FixedCostKind kind, std::uint32_t cycles, bool& pending)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    pending = false;
    Budget& budget = At(kind);
    if (!Fits(budget, cycles) && mCostFreer) {
        const std::uint64_t held =
            budget.committed - std::min(budget.committed, budget.pendingRelease) + budget.reserved;
        // Shortfall, 0 if none: held 800 plus 300 against size 1000 gives 100.
        const std::uint64_t wanted = held + cycles - std::min(held + cycles, budget.size);
        mCostFreer(kind == FixedCostKind::SYNTHESIS ? wanted : 0, kind == FixedCostKind::MIXER ? wanted : 0);
    }
    if (!Fits(budget, cycles))
        return false;
    budget.reserved += cycles;
    // Counts committed in full, unlike Fits: size 1000, committed 900 and reserved 200 leave 100
    // for 200, so pending is true.
    pending = budget.size < budget.committed || budget.size - budget.committed < budget.reserved;
    return true;
}

void SystemCost::Commit(FixedCostKind kind, std::uint32_t cycles)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    Budget& budget = At(kind);
    budget.reserved -= std::min<std::uint64_t>(budget.reserved, cycles);
    budget.committed += cycles;
}

void SystemCost::ReleaseReserved(FixedCostKind kind, std::uint32_t cycles)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    Budget& budget = At(kind);
    budget.reserved -= std::min<std::uint64_t>(budget.reserved, cycles);
}

void SystemCost::ReleaseCommitted(FixedCostKind kind, std::uint32_t cycles)
{
    std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
    Budget& budget = At(kind);
    budget.committed -= std::min<std::uint64_t>(budget.committed, cycles);
    budget.pendingRelease -= std::min<std::uint64_t>(budget.pendingRelease, cycles);
    budget.pendingRelease = std::min(budget.pendingRelease, budget.committed);
}

} // namespace Quorvane
