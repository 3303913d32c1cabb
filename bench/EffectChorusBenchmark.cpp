// The Modern Chorus, the Black Chorus/Flanger and the Vintage Flanger per
// 64-frame block: each unit's Process through a real effect slot brought
// to On, at its default and at its costliest settings, its block
// computation (the sub-rate side's ComputeBlock), and, in the same run, the
// bypass algorithm through the same kind of slot (the runner's own cost).
// Each Process row also counts time-stamp-counter ticks per block, to set
// beside the fixed cost of the unit's algorithm row.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Modules/Effects/BlackChorus/EffectAlgorithmBlackChorus.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/VintageFlanger/EffectAlgorithmVintageFlanger.h"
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

// ----- Modern Chorus. -----

// The costliest: the sine waveform, bent, at full depth and the fastest
// rate, both shelves at their prewarped designs with gain, a modulated-range
// trim; fully wet so both paths mix.
const Settings kChorusCostliest = {{"Depth", 100},         {"LFO|Waveform", 1},   {"LFO|Shape", 100},
                                   {"LFO|Frequency", 20000}, {"Low EQ Freq", 1},  {"Low EQ Gain", 150},
                                   {"High EQ Freq", 1},    {"High EQ Gain", -150}, {"Input Trim", -60},
                                   {"Delay L", 500},       {"Delay R", 0},        {"Wet/Dry", -50}};

void BM_ChorusProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmChorus>(state, {});
}
BENCHMARK(BM_ChorusProcessDefault);
void BM_ChorusProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmChorus>(state, kChorusCostliest);
}
BENCHMARK(BM_ChorusProcessCostliest);
void BM_ChorusBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmChorus>(state, kChorusCostliest);
}
BENCHMARK(BM_ChorusBlockComputation);

// ----- Black Chorus/Flanger. -----

// The costliest: Flanger mode with full feedback, stereo, the widest sweep
// at the fastest rate.
const Settings kBlackChorusCostliest = {{"Effect Mode", 2}, {"Intensity", 100}, {"Width", 100},
                                        {"Speed", 10000},   {"Output Mode", 1}, {"Input Trim", 0}};

void BM_BlackChorusProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmBlackChorus>(state, {});
}
BENCHMARK(BM_BlackChorusProcessDefault);
void BM_BlackChorusProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmBlackChorus>(state, kBlackChorusCostliest);
}
BENCHMARK(BM_BlackChorusProcessCostliest);
void BM_BlackChorusBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmBlackChorus>(state, kBlackChorusCostliest);
}
BENCHMARK(BM_BlackChorusBlockComputation);

// ----- Vintage Flanger. -----

// The costliest: full resonance, full depth at the fastest rate.
const Settings kVintageFlangerCostliest = {{"Resonance", 100}, {"Depth", 100}, {"Speed", 10000}, {"Manual", 0}};

void BM_VintageFlangerProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmVintageFlanger>(state, {});
}
BENCHMARK(BM_VintageFlangerProcessDefault);
void BM_VintageFlangerProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmVintageFlanger>(state, kVintageFlangerCostliest);
}
BENCHMARK(BM_VintageFlangerProcessCostliest);
void BM_VintageFlangerBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmVintageFlanger>(state, kVintageFlangerCostliest);
}
BENCHMARK(BM_VintageFlangerBlockComputation);

class ChorusReporter : public BlockShareSummaryReporter {
public:
    ChorusReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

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
            {"Modern Chorus", "BM_ChorusProcessDefault", "BM_ChorusProcessCostliest", 18400},
            {"Black Chorus/Flanger", "BM_BlackChorusProcessDefault", "BM_BlackChorusProcessCostliest", 28800},
            {"Vintage Flanger", "BM_VintageFlangerProcessDefault", "BM_VintageFlangerProcessCostliest", 22800},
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
    Quorvane::ChorusReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
