#pragma once

#include <cstdint>

namespace Quorvane {

// The rule that sizes the engine's synthesis fixed-cost budget at start-up.
//
// Units: a fixed cost is counted in cycles of the processor's cycle counter
// per 64-frame block, the unit of the engine's budgets; a voice model's
// costs (its patch cost, its voice-vector cost) and the modulators' costs
// are taken as such cycles, one unit each.
//
// Budget = max(S - V, F):
// - S: the synthesis threads' share of the block: the synthesis thread count
//   x the measured cycle budget of one block on one core x 3/4 (a quarter of
//   each core is left to the sub-rate pass, the mixer and the system);
// - V: what the product's full polyphony needs: its voice count in vectors
//   of four (rounded up) x the largest voice-vector cost of the models;
// - F: the product's full patch set, one patch per patch slot x the largest
//   patch cost, which fits whatever the machine measured.
struct SynthesisCostBudget {
    static constexpr std::uint64_t kShareNumerator = 3;
    static constexpr std::uint64_t kShareDenominator = 4;

    std::uint32_t cycleBudgetPerCore = 0;
    int synthesisThreads = 0;
    int voiceCount = 0;
    std::uint32_t voiceVectorCost = 0;
    std::uint32_t patchFixedCost = 0;
    int patchSlots = 0;

    // The synthesis threads' share, S.
    std::uint64_t GetThreadShare() const;
    // The full polyphony's need, V.
    std::uint64_t GetVoiceLoad() const;
    // The full patch set, F.
    std::uint64_t GetFullPatchSet() const;
    // max(S - V, F).
    std::uint64_t Compute() const;
};

} // namespace Quorvane
