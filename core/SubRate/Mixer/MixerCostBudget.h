#pragma once

#include <cstdint>

namespace Quorvane {

class EffectAlgorithmManager;
class SystemCost;

// The rule that sizes the engine's mixer fixed-cost budget at start-up, in
// cycles of the processor's cycle counter per 64-frame block (the unit the
// effect algorithms' fixed costs are given in).
//
// Budget = max(S, F):
// - S: the "Mixer" thread's share of its core: the measured cycle budget of
//   one block on one core x 3/4 (a quarter is left to the graph's own work,
//   the main output and the system);
// - F: the largest fixed cost among the registered effect algorithms, so one
//   insert effect of any type fits whatever the machine measured.
struct MixerCostBudget {
    static constexpr std::uint64_t kShareNumerator = 3;
    static constexpr std::uint64_t kShareDenominator = 4;

    std::uint32_t cycleBudgetPerCore = 0;
    std::uint32_t largestEffectCost = 0;

    std::uint64_t GetThreadShare() const;
    std::uint64_t Compute() const;

    // Computes the budget and sets it as the mixer budget of `cost`.
    std::uint64_t Apply(SystemCost& cost) const;

    // The rule for the registered algorithms of `algorithms`.
    static MixerCostBudget For(const EffectAlgorithmManager& algorithms, std::uint32_t cycleBudgetPerCore);
};

} // namespace Quorvane
