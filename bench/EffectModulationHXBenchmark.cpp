// The Tremolo and the Dravnik Ensemble per 64-frame block: each unit's
// Process through a real effect slot brought to On, at its default and at
// its costliest settings, its block computation (the sub-rate side's
// ComputeBlock), and, in the same run, the bypass algorithm through the
// same kind of slot (the runner's own cost). Each Process row also counts
// time-stamp-counter ticks per block, to set beside the fixed cost of the
// unit's algorithm row.

#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "EffectUnitReporters.h"
#include "EffectUnitSlot.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost. -----

BENCHMARK(BM_BypassSlot);

// ----- Tremolo. -----

// The costliest: the vintage shape, bent, both envelope effects at work on
// a loud input at the fastest rate, trimmed, half wet so both paths mix.
const Settings kTremoloCostliest = {{"Tremolo Depth", 100},          {"Envelope Sensitivity", 100},
                                    {"Envelope Shape", -100},        {"Tremolo Envelope Amount", 50},
                                    {"LFO Envelope Amount", 10000},  {"LFO|Waveform", 2},
                                    {"LFO|Shape", 100},              {"LFO|Frequency", 20000},
                                    {"Input Trim", -60},             {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(Tremolo, EffectAlgorithmTremolo, kTremoloCostliest);

// ----- Dravnik Ensemble. -----

// The costliest: the full sweep, half wet so both paths mix.
const Settings kDravnikCostliest = {{"Depth", 100}, {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(DravnikEnsemble, EffectAlgorithmDravnikEnsemble, kDravnikCostliest);

const std::vector<EffectUnitRow> kModulationHXRows = {
    {"Tremolo", "BM_TremoloProcessDefault", "BM_TremoloProcessCostliest", 25300},
    {"Dravnik Ensemble", "BM_DravnikEnsembleProcessDefault", "BM_DravnikEnsembleProcessCostliest", 17600},
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::FixedCostRowsReporter reporter(Quorvane::kModulationHXRows);
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
