/*
 * Works out the mixer's cycle budget from the core's measured budget and the costliest registered
 * effect, then hands it to the engine's cost accounting.
 */
#include "SubRate/Mixer/MixerCostBudget.h"

#include <algorithm>

#include "Engine/Context/SystemCost.h"
#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane {

std::uint64_t MixerCostBudget::GetThreadShare() const
{
    // Widened to 64 bits before multiplying, as 2,000,000,000 x 3 would overflow 32 bits.
    // Multiplying first also loses less to rounding: 10 gives 7, not 6.
    return static_cast<std::uint64_t>(cycleBudgetPerCore) * kShareNumerator / kShareDenominator;
}

std::uint64_t MixerCostBudget::Compute() const
{
    return std::max<std::uint64_t>(GetThreadShare(), largestEffectCost);
}

std::uint64_t MixerCostBudget::Apply(SystemCost& cost) const
{
    const std::uint64_t budget = Compute();
    cost.SetBudgetSize(FixedCostKind::MIXER, budget);
    return budget;
}

MixerCostBudget MixerCostBudget::For(const EffectAlgorithmManager& algorithms, std::uint32_t cycleBudgetPerCore)
{
    MixerCostBudget rule;
    rule.cycleBudgetPerCore = cycleBudgetPerCore;
    // With no algorithms the maximum stays 0 and the thread share decides.
    for (std::size_t i = 0; i < algorithms.GetEntryCount(); ++i)
        rule.largestEffectCost = std::max(rule.largestEffectCost, algorithms.GetAlgorithm(i).GetFixedCost());
    return rule;
}

} // namespace Quorvane
