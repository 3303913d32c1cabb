/*
 * Computes the block budget in 64-bit integers from the struct's plain fields, with negative
 * counts taken as zero.
 */
#include "SubRate/VoiceModels/SynthesisCostBudget.h"

#include <algorithm>

namespace Quorvane {

std::uint64_t SynthesisCostBudget::GetThreadShare() const
{
    const std::uint64_t threads = static_cast<std::uint64_t>(std::max(synthesisThreads, 0));
    return threads * cycleBudgetPerCore * kShareNumerator / kShareDenominator;
}

std::uint64_t SynthesisCostBudget::GetVoiceLoad() const
{
    const std::uint64_t vectors = (static_cast<std::uint64_t>(std::max(voiceCount, 0)) + 3) / 4;
    return vectors * voiceVectorCost;
}

std::uint64_t SynthesisCostBudget::GetFullPatchSet() const
{
    return static_cast<std::uint64_t>(std::max(patchSlots, 0)) * patchFixedCost;
}

std::uint64_t SynthesisCostBudget::Compute() const
{
    const std::uint64_t share = GetThreadShare();
    const std::uint64_t load = GetVoiceLoad();
    // Both sides are unsigned, so the comparison keeps a load above the share from wrapping: share
    // 900 and load 1000 leave 0, and the patch set decides.
    return std::max(share > load ? share - load : 0, GetFullPatchSet());
}

} // namespace Quorvane
