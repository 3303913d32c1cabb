#pragma once

#include <cstdint>
#include <functional>

namespace Quorvane {

// The two fixed-cost budgets of the engine, in CPU cycles per audio block.
enum class FixedCostKind : std::uint8_t {
    SYNTHESIS = 0,
    MIXER = 1,
};

// The engine's fixed-cost accounting: for each budget its size, what is
// committed (running), what is reserved (about to run) and what is pending
// release (committed by sounds already killed, which give it back when they
// end).
//
// A reservation fits when committed + reserved - pending release + amount
// stays within the budget. When it does not, the cost freer installed by the
// sounding-track manager is asked once to free the shortfall (it kills sounds
// and adds what they hold with AddPendingRelease), and the check is repeated.
//
// Every operation takes FixedCostMutex. The budgets are 0 until the engine
// sets them, and nothing fits a budget of 0.
class SystemCost {
public:
    // (synthesis cycles wanted, mixer cycles wanted)
    using CostFreer = std::function<void(std::uint64_t synthesis, std::uint64_t mixer)>;

    struct Budget {
        std::uint64_t size = 0;
        std::uint64_t committed = 0;
        std::uint64_t reserved = 0;
        std::uint64_t pendingRelease = 0;
    };

    SystemCost() = default;
    SystemCost(const SystemCost&) = delete;
    SystemCost& operator=(const SystemCost&) = delete;

    void SetBudgetSize(FixedCostKind kind, std::uint64_t cycles);
    Budget GetBudget(FixedCostKind kind) const;

    // Called with FixedCostMutex held; must not call Reserve.
    void SetCostFreer(CostFreer freer);

    // Committed cycles of killed sounds that will be given back; clipped to
    // what is committed.
    void AddPendingRelease(FixedCostKind kind, std::uint64_t cycles);

    // For the cost trackers. Reserve: true when `cycles` were reserved;
    // `pending` then tells whether the budget has room only once killed
    // sounds have ended (the budget minus what is committed is less than all
    // that is reserved). False (nothing reserved) when there is no room even
    // after asking the cost freer.
    bool Reserve(FixedCostKind kind, std::uint32_t cycles, bool& pending);
    // Reserved -> committed.
    void Commit(FixedCostKind kind, std::uint32_t cycles);
    void ReleaseReserved(FixedCostKind kind, std::uint32_t cycles);
    // Also reduces the pending-release amount, which this release settles.
    void ReleaseCommitted(FixedCostKind kind, std::uint32_t cycles);

private:
    static bool Fits(const Budget& budget, std::uint64_t cycles);
    Budget& At(FixedCostKind kind) { return mBudgets[static_cast<int>(kind)]; }
    const Budget& At(FixedCostKind kind) const { return mBudgets[static_cast<int>(kind)]; }

    Budget mBudgets[2];
    CostFreer mCostFreer;
};

} // namespace Quorvane
