// The reverbs and the multiband delay (Early Reflections, Umbrel, Multiband
// Mod. Delay) per 64-frame block:
// each unit's Process through a real effect slot brought to On, at its
// default and at its costliest settings, its block computation (the
// sub-rate side's ComputeBlock), and, in the same run, the bypass algorithm
// through the same kind of slot (the runner's own cost) and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "Modules/Effects/MultibandModDelay/EffectAlgorithmMultibandModDelay.h"
#include "Modules/Effects/Umbrel/EffectAlgorithmUmbrel.h"
#include "EffectUnitReporters.h"
#include "EffectUnitSlot.h"
#include "StereoBiquadReference.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost and the reference. -----

BENCHMARK(BM_BypassSlot);

// The reference: one stereo biquad section over the same block.
void BM_StereoBiquadReference(benchmark::State& state)
{
    RunStereoBiquadReference(state, NoiseBlock(), kPeakingBoostCoefficients);
}
BENCHMARK(BM_StereoBiquadReference);

// The costliest settings: 32 taps at the longest times on the Early
// Reflections; the Umbrel at its longest time with both equalisers
// boosting, the deepest and fastest tank modulation and the longest
// pre-delay; the Multiband's bands synced, smoothed, modulated and fed back.
const Settings kEarlyReflectionsCostliest = {{"ER Time", 1600}, {"Pre-Delay", 200}, {"High Density", 1},
                                             {"Type", 2},        {"Low EQ Gain", 60}, {"High EQ Gain", -60}};
const Settings kUmbrelCostliest = {{"Reverb Time", 100}, {"Bass Gain", 60},   {"LFO Depth", 100},
                                   {"LFO Frequency", 20000}, {"Pre Delay", 1360}, {"Pre EQ 1|Gain", 120},
                                   {"Pre EQ 2|Gain", -120}};
const Settings kMultibandModDelayCostliest = {
    {"Tempo Sync", 2},           {"Delay Time Smoothing", 1},   {"Smoothing Rate", 50},
    {"Band 1|Feedback", 90},     {"Band 2|Feedback", 90},       {"Band 3|Feedback", 90},
    {"Band 4|Feedback", 90},     {"Band 1|LFO Depth", 1000},    {"Band 2|LFO Depth", 1000},
    {"Band 3|LFO Depth", 1000},  {"Band 4|LFO Depth", 1000},    {"Band 1|High Damping", 50},
    {"Band 2|Low Damping", 50},  {"Band 4|LFO|Sync to Common FX LFO", 1}};

// ----- Early Reflections. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(EarlyReflections, EffectAlgorithmEarlyReflections, kEarlyReflectionsCostliest);

// ----- Umbrel. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(Umbrel, EffectAlgorithmUmbrel, kUmbrelCostliest);

// ----- Multiband Mod. Delay. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(MultibandModDelay, EffectAlgorithmMultibandModDelay, kMultibandModDelayCostliest);

const std::vector<EffectUnitRow> kReverbRows = {
    {"Early Reflections", "BM_EarlyReflectionsProcessDefault", "BM_EarlyReflectionsProcessCostliest"},
    {"Umbrel", "BM_UmbrelProcessDefault", "BM_UmbrelProcessCostliest"},
    {"Multiband Mod. Delay", "BM_MultibandModDelayProcessDefault", "BM_MultibandModDelayProcessCostliest"},
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::BiquadRowsReporter reporter(Quorvane::kReverbRows);
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
