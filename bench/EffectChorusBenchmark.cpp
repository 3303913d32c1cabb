// The Modern Chorus, the Black Chorus/Flanger and the Vintage Flanger per
// 64-frame block: each unit's Process through a real effect slot brought
// to On, at its default and at its costliest settings, its block
// computation (the sub-rate side's ComputeBlock), and, in the same run, the
// bypass algorithm through the same kind of slot (the runner's own cost).
// Each Process row also counts time-stamp-counter ticks per block, to set
// beside the fixed cost of the unit's algorithm row.

#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Effects/BlackChorus/EffectAlgorithmBlackChorus.h"
#include "Modules/Effects/Chorus/EffectAlgorithmChorus.h"
#include "Modules/Effects/VintageFlanger/EffectAlgorithmVintageFlanger.h"
#include "EffectUnitReporters.h"
#include "EffectUnitSlot.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost. -----

BENCHMARK(BM_BypassSlot);

// ----- Modern Chorus. -----

// The costliest: the sine waveform, bent, at full depth and the fastest
// rate, both shelves at their prewarped designs with gain, a modulated-range
// trim; fully wet so both paths mix.
const Settings kChorusCostliest = {{"Depth", 100},         {"LFO|Waveform", 1},   {"LFO|Shape", 100},
                                   {"LFO|Frequency", 20000}, {"Low EQ Freq", 1},  {"Low EQ Gain", 150},
                                   {"High EQ Freq", 1},    {"High EQ Gain", -150}, {"Input Trim", -60},
                                   {"Delay L", 500},       {"Delay R", 0},        {"Wet/Dry", -50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(Chorus, EffectAlgorithmChorus, kChorusCostliest);

// ----- Black Chorus/Flanger. -----

// The costliest: Flanger mode with full feedback, stereo, the widest sweep
// at the fastest rate.
const Settings kBlackChorusCostliest = {{"Effect Mode", 2}, {"Intensity", 100}, {"Width", 100},
                                        {"Speed", 10000},   {"Output Mode", 1}, {"Input Trim", 0}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(BlackChorus, EffectAlgorithmBlackChorus, kBlackChorusCostliest);

// ----- Vintage Flanger. -----

// The costliest: full resonance, full depth at the fastest rate.
const Settings kVintageFlangerCostliest = {{"Resonance", 100}, {"Depth", 100}, {"Speed", 10000}, {"Manual", 0}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(VintageFlanger, EffectAlgorithmVintageFlanger, kVintageFlangerCostliest);

const std::vector<EffectUnitRow> kChorusRows = {
    {"Modern Chorus", "BM_ChorusProcessDefault", "BM_ChorusProcessCostliest", 18400},
    {"Black Chorus/Flanger", "BM_BlackChorusProcessDefault", "BM_BlackChorusProcessCostliest", 28800},
    {"Vintage Flanger", "BM_VintageFlangerProcessDefault", "BM_VintageFlangerProcessCostliest", 22800},
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::FixedCostRowsReporter reporter(Quorvane::kChorusRows);
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
