// The Ring Modulator, the Vintage/Custom Wah, the QEL Wah and the Talking
// Modulator per 64-frame block: each unit's Process through a real effect slot brought
// to On, at its default and at its costliest settings, its block
// computation (the sub-rate side's ComputeBlock), and, in the same run, the
// bypass algorithm through the same kind of slot (the runner's own cost).
// Each Process row also counts time-stamp-counter ticks per block, to set
// beside the fixed cost of the unit's algorithm row.

#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Effects/QelWah/EffectAlgorithmQelWah.h"
#include "Modules/Effects/RingModulator/EffectAlgorithmRingModulator.h"
#include "Modules/Effects/TalkingModulator/EffectAlgorithmTalkingModulator.h"
#include "Modules/Effects/VintageCustomWah/EffectAlgorithmVintageCustomWah.h"
#include "EffectUnitReporters.h"
#include "EffectUnitSlot.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost. -----

BENCHMARK(BM_BypassSlot);

// ----- Ring Modulator. -----

// The costliest: the note-following carrier at its highest, swept by the
// sine LFO at full depth with shape, synchronised to no common LFO.
const Settings kRingModulatorCostliest = {{"OSC Mode", 0},     {"Note Offset", 4900},   {"LFO Depth", 100},
                                          {"LFO|Waveform", 1}, {"LFO|Shape", 100},      {"LFO|Frequency", 10000},
                                          {"Pre LPF", 100},    {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(RingModulator, EffectAlgorithmRingModulator, kRingModulatorCostliest);

// ----- Vintage/Custom Wah. -----

// The costliest: the custom voicing swept by the shaped sine LFO at its
// fastest, inverted, with a modulatable output level below 0 dB.
const Settings kVintageCustomWahCostliest = {{"Mode", 1},          {"Sweep Mode", 2},       {"LFO|Waveform", 1},
                                             {"LFO|Shape", 100},   {"LFO|Frequency", 10000}, {"Invert", 1},
                                             {"Shape", 100},       {"Output Level", -60},   {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(VintageCustomWah, EffectAlgorithmVintageCustomWah, kVintageCustomWahCostliest);

// ----- QEL Wah. -----

// The costliest: Auto with the detector at full sensitivity, polarity Down,
// the widest sweep, partly wet.
const Settings kQelWahCostliest = {{"Auto Sensitivity", 100}, {"Auto Attack", 0}, {"Auto Polarity", 1},
                                   {"Open Frequency", 100},   {"Closed Frequency", 0}, {"Wet/Dry", 50}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(QelWah, EffectAlgorithmQelWah, kQelWahCostliest);

// ----- Talking Modulator. -----

// The costliest: the LFO sweeping three different vowels at its fastest,
// shifted formants, full resonance, a trimmed input.
const Settings kTalkingModulatorCostliest = {{"Sweep Mode", 1},    {"LFO|Frequency", 10000}, {"Voice Bottom", 4},
                                             {"Voice Center", 3},  {"Voice Top", 1},         {"Formant Shift", 60},
                                             {"Resonance", 100},   {"Input Trim", -60},      {"Wet/Dry", 100}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(TalkingModulator, EffectAlgorithmTalkingModulator, kTalkingModulatorCostliest);

// ----- Rows. -----

const std::vector<EffectUnitRow> kWahRows = {
    {"Ring Modulator", "BM_RingModulatorProcessDefault", "BM_RingModulatorProcessCostliest", 19100},
    {"Vintage/Custom Wah", "BM_VintageCustomWahProcessDefault", "BM_VintageCustomWahProcessCostliest", 26300},
    {"QEL Wah", "BM_QelWahProcessDefault", "BM_QelWahProcessCostliest", 21600},
    {"Talking Modulator", "BM_TalkingModulatorProcessDefault", "BM_TalkingModulatorProcessCostliest", 29500},
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::FixedCostRowsReporter reporter(Quorvane::kWahRows);
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
