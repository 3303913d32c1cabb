// The Tremolo and the Dravnik Ensemble per 64-frame block: each unit's
// Process through a real effect slot brought to On, at its default and at
// its costliest settings, its block computation (the sub-rate side's
// ComputeBlock), and, in the same run, the bypass algorithm through the
// same kind of slot (the runner's own cost). Each Process row also counts
// time-stamp-counter ticks per block, to set beside the fixed cost of the
// unit's algorithm row.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Modules/Effects/DravnikEnsemble/EffectAlgorithmDravnikEnsemble.h"
#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "BlockShareSummaryReporter.h"
#include "EffectUnitSlot.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost. -----

void BM_BypassSlot(benchmark::State& state)
{
    UnitSlot slot(nullptr, {});
    RunSlot(state, slot);
}
BENCHMARK(BM_BypassSlot);

// ----- Tremolo. -----

// The costliest: the vintage shape, bent, both envelope effects at work on
// a loud input at the fastest rate, trimmed, half wet so both paths mix.
const Settings kTremoloCostliest = {{"Tremolo Depth", 100},          {"Envelope Sensitivity", 100},
                                    {"Envelope Shape", -100},        {"Tremolo Envelope Amount", 50},
                                    {"LFO Envelope Amount", 10000},  {"LFO|Waveform", 2},
                                    {"LFO|Shape", 100},              {"LFO|Frequency", 20000},
                                    {"Input Trim", -60},             {"Wet/Dry", 50}};

void BM_TremoloProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmTremolo>(state, {});
}
BENCHMARK(BM_TremoloProcessDefault);
void BM_TremoloProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmTremolo>(state, kTremoloCostliest);
}
BENCHMARK(BM_TremoloProcessCostliest);
void BM_TremoloBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmTremolo>(state, kTremoloCostliest);
}
BENCHMARK(BM_TremoloBlockComputation);

// ----- Dravnik Ensemble. -----

// The costliest: the full sweep, half wet so both paths mix.
const Settings kDravnikCostliest = {{"Depth", 100}, {"Wet/Dry", 50}};

void BM_DravnikEnsembleProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmDravnikEnsemble>(state, {});
}
BENCHMARK(BM_DravnikEnsembleProcessDefault);
void BM_DravnikEnsembleProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmDravnikEnsemble>(state, kDravnikCostliest);
}
BENCHMARK(BM_DravnikEnsembleProcessCostliest);
void BM_DravnikEnsembleBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmDravnikEnsemble>(state, kDravnikCostliest);
}
BENCHMARK(BM_DravnikEnsembleBlockComputation);

class ModulationHXReporter : public BlockShareSummaryReporter {
public:
    ModulationHXReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        const double bypass = Get("BM_BypassSlot");
        struct Row {
            const char* name;
            const char* normal;
            const char* costliest;
            unsigned fixedCost;
        };
        const Row rows[] = {
            {"Tremolo", "BM_TremoloProcessDefault", "BM_TremoloProcessCostliest", 25300},
            {"Dravnik Ensemble", "BM_DravnikEnsembleProcessDefault", "BM_DravnikEnsembleProcessCostliest", 17600},
        };
        std::printf("effect | ns default | ns costliest | share of block | costliest / runner | fixed cost\n");
        for (const Row& row : rows) {
            const double normal = Get(row.normal);
            const double costliest = Get(row.costliest);
            if (normal <= 0.0 || costliest <= 0.0 || bypass <= 0.0)
                continue;
            std::printf("%s | %.0f | %.0f | %.3f %% | %.1f | %u\n", row.name, normal * 1000.0, costliest * 1000.0,
                        Share(costliest), costliest / bypass, row.fixedCost);
        }
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Quorvane::ModulationHXReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
