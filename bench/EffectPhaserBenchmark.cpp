// The phasers (Black Phase, Orange Phase, Modern Phaser, Small Phase) per
// 64-frame block: each unit's Process through a real effect slot brought
// to On, at its default and at its costliest settings, its block
// computation (the sub-rate side's ComputeBlock), and, in the same run, the
// bypass algorithm through the same kind of slot (the runner's own cost).
// Each Process row also counts time-stamp-counter ticks per block, to set
// beside the fixed cost of the unit's algorithm row.

#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Effects/OrangeBlackPhase/EffectAlgorithmOrangeBlackPhase.h"
#include "Modules/Effects/Phaser/EffectAlgorithmPhaser.h"
#include "Modules/Effects/SmallPhase/EffectAlgorithmSmallPhase.h"
#include "EffectUnitReporters.h"
#include "EffectUnitSlot.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost. -----

BENCHMARK(BM_BypassSlot);

// ----- Black Phase and Orange Phase. -----

// One straight-line loop whatever the settings; the costliest row runs the
// fastest sweep at full depth and feedback, half wet.
const Settings kOrangeBlackCostliest = {{"Speed", 10000}, {"Depth", 100}, {"Resonance", 100},
                                        {"Resonance Polarity", 1}, {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(BlackPhase, EffectAlgorithmBlackPhase, kOrangeBlackCostliest);
QUORVANE_EFFECT_UNIT_BENCHMARKS(OrangePhase, EffectAlgorithmOrangePhase, kOrangeBlackCostliest);

// ----- Modern Phaser. -----

// The costliest: the step LFO's Step-Sin (main and step clocks, the sine
// law, bent by its shape) at full depth, full negative resonance through
// the damping, bipolar wet/dry in the curved law's middle.
const Settings kPhaserCostliest = {{"LFO|Waveform", 3}, {"LFO|Shape", 100},     {"LFO|Frequency", 20000},
                                   {"Depth", 100},      {"Resonance", -100},   {"High Damping", 50},
                                   {"Wet/Dry", -50}};
// The envelope mode, its per-frame step instead of the LFO.
const Settings kPhaserEnvelope = {{"Sweep Mode", 1}, {"Resonance", 100}, {"High Damping", 50}};

void BM_PhaserProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmPhaser>(state, {});
}
BENCHMARK(BM_PhaserProcessDefault);
void BM_PhaserProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmPhaser>(state, kPhaserCostliest);
}
BENCHMARK(BM_PhaserProcessCostliest);
void BM_PhaserProcessEnvelope(benchmark::State& state)
{
    RunProcess<EffectAlgorithmPhaser>(state, kPhaserEnvelope);
}
BENCHMARK(BM_PhaserProcessEnvelope);
void BM_PhaserBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmPhaser>(state, kPhaserCostliest);
}
BENCHMARK(BM_PhaserBlockComputation);

// ----- Small Phase. -----

// The costliest: "Color" on (feedback of stage 2 and the post filter) at the
// fastest sweep, half wet.
const Settings kSmallPhaseCostliest = {{"Speed", 10000}, {"Color", 1}, {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(SmallPhase, EffectAlgorithmSmallPhase, kSmallPhaseCostliest);

// The rows of the phasers: ns per block at the default and the costliest
// settings, the costliest's share of the block and its ratio to the
// runner's own cost (the bypass slot of the same run), beside the fixed
// cost of the algorithm row.
const std::vector<EffectUnitRow> kPhaserRows = {
    {"Black Phase", "BM_BlackPhaseProcessDefault", "BM_BlackPhaseProcessCostliest", 16200},
    {"Orange Phase", "BM_OrangePhaseProcessDefault", "BM_OrangePhaseProcessCostliest", 18200},
    {"Modern Phaser", "BM_PhaserProcessDefault", "BM_PhaserProcessCostliest", 29900},
    {"Small Phase", "BM_SmallPhaseProcessDefault", "BM_SmallPhaseProcessCostliest", 17200},
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::FixedCostRowsReporter reporter(Quorvane::kPhaserRows);
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
