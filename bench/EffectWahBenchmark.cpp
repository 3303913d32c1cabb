// The Ring Modulator, the Vintage/Custom Wah, the QEL Wah and the Talking
// Modulator per 64-frame block: each unit's Process through a real effect slot brought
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

#include "Modules/Effects/QelWah/EffectAlgorithmQelWah.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/TalkingModulator/EffectAlgorithmTalkingModulator.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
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

// ----- Ring Modulator. -----

// The costliest: the note-following carrier at its highest, swept by the
// sine LFO at full depth with shape, synchronised to no common LFO.
const Settings kRingModulatorCostliest = {{"OSC Mode", 0},     {"Note Offset", 4900},   {"LFO Depth", 100},
                                          {"LFO|Waveform", 1}, {"LFO|Shape", 100},      {"LFO|Frequency", 10000},
                                          {"Pre LPF", 100},    {"Wet/Dry", 50}};

void BM_RingModulatorProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmRingModulator>(state, {});
}
BENCHMARK(BM_RingModulatorProcessDefault);
void BM_RingModulatorProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmRingModulator>(state, kRingModulatorCostliest);
}
BENCHMARK(BM_RingModulatorProcessCostliest);
void BM_RingModulatorBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmRingModulator>(state, kRingModulatorCostliest);
}
BENCHMARK(BM_RingModulatorBlockComputation);

// ----- Vintage/Custom Wah. -----

// The costliest: the custom voicing swept by the shaped sine LFO at its
// fastest, inverted, with a modulatable output level below 0 dB.
const Settings kVintageCustomWahCostliest = {{"Mode", 1},          {"Sweep Mode", 2},       {"LFO|Waveform", 1},
                                             {"LFO|Shape", 100},   {"LFO|Frequency", 10000}, {"Invert", 1},
                                             {"Shape", 100},       {"Output Level", -60},   {"Wet/Dry", 50}};

void BM_VintageCustomWahProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmVintageCustomWah>(state, {});
}
BENCHMARK(BM_VintageCustomWahProcessDefault);
void BM_VintageCustomWahProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmVintageCustomWah>(state, kVintageCustomWahCostliest);
}
BENCHMARK(BM_VintageCustomWahProcessCostliest);
void BM_VintageCustomWahBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmVintageCustomWah>(state, kVintageCustomWahCostliest);
}
BENCHMARK(BM_VintageCustomWahBlockComputation);

// ----- QEL Wah. -----

// The costliest: Auto with the detector at full sensitivity, polarity Down,
// the widest sweep, partly wet.
const Settings kQelWahCostliest = {{"Auto Sensitivity", 100}, {"Auto Attack", 0}, {"Auto Polarity", 1},
                                   {"Open Frequency", 100},   {"Closed Frequency", 0}, {"Wet/Dry", 50}};

void BM_QelWahProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmQelWah>(state, {});
}
BENCHMARK(BM_QelWahProcessDefault);
void BM_QelWahProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmQelWah>(state, kQelWahCostliest);
}
BENCHMARK(BM_QelWahProcessCostliest);
void BM_QelWahBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmQelWah>(state, kQelWahCostliest);
}
BENCHMARK(BM_QelWahBlockComputation);

// ----- Talking Modulator. -----

// The costliest: the LFO sweeping three different vowels at its fastest,
// shifted formants, full resonance, a trimmed input.
const Settings kTalkingModulatorCostliest = {{"Sweep Mode", 1},    {"LFO|Frequency", 10000}, {"Voice Bottom", 4},
                                             {"Voice Center", 3},  {"Voice Top", 1},         {"Formant Shift", 60},
                                             {"Resonance", 100},   {"Input Trim", -60},      {"Wet/Dry", 100}};

void BM_TalkingModulatorProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmTalkingModulator>(state, {});
}
BENCHMARK(BM_TalkingModulatorProcessDefault);
void BM_TalkingModulatorProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmTalkingModulator>(state, kTalkingModulatorCostliest);
}
BENCHMARK(BM_TalkingModulatorProcessCostliest);
void BM_TalkingModulatorBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmTalkingModulator>(state, kTalkingModulatorCostliest);
}
BENCHMARK(BM_TalkingModulatorBlockComputation);

// ----- Rows. -----

class WahReporter : public BlockShareSummaryReporter {
public:
    WahReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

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
            {"Ring Modulator", "BM_RingModulatorProcessDefault", "BM_RingModulatorProcessCostliest", 19100},
            {"Vintage/Custom Wah", "BM_VintageCustomWahProcessDefault", "BM_VintageCustomWahProcessCostliest", 26300},
            {"QEL Wah", "BM_QelWahProcessDefault", "BM_QelWahProcessCostliest", 21600},
            {"Talking Modulator", "BM_TalkingModulatorProcessDefault", "BM_TalkingModulatorProcessCostliest", 29500},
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
    Quorvane::WahReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
