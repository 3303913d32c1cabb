// The delay effects (L/C/R Delay, Stereo/Cross Delay, Tape Echo, Reverse
// Delay) per 64-frame block:
// each unit's Process through a real effect slot brought to On, at its
// default and at its costliest settings, its block computation (the
// sub-rate side's ComputeBlock), and, in the same run, the bypass algorithm
// through the same kind of slot (the runner's own cost) and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <vector>

#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "Modules/Effects/ReverseDelay/EffectAlgorithmReverseDelay.h"
#include "Modules/Effects/StereoCrossDelay/EffectAlgorithmStereoCrossDelay.h"
#include "Modules/Effects/TapeEcho/EffectAlgorithmTapeEcho.h"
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

// The costliest settings: every length synced (the tempo path of the block
// computation), the lengths smoothed, full feedback; the Tape Echo's wow at
// full depth; the Reverse Delay feeding back into the reversal.
const Settings kLCRDelayCostliest = {{"Tempo Sync", 2},         {"Feedback C", 100}, {"Delay Time Smoothing", 1},
                                     {"Smoothing Rate", 50},    {"High Damping", 50}, {"Low Damping", 75},
                                     {"Stereo Width", 50}};
const Settings kStereoCrossDelayCostliest = {{"Tempo Sync", 2},
                                             {"Stereo/Cross", 1},
                                             {"Left Channel|Feedback", 100},
                                             {"Right Channel|Feedback", 100},
                                             {"Left Channel|Adjust", 125},
                                             {"Delay Time Smoothing", 1},
                                             {"Smoothing Rate", 50},
                                             {"High Damping", 50},
                                             {"Low Damping", 75}};
const Settings kTapeEchoCostliest = {{"Tap1 Sync", 2},     {"LFO Depth", 100},     {"LFO Frequency", 1000},
                                     {"Feedback", 100},    {"Tap2 Feedback", 100}, {"Tap3 Feedback", 100},
                                     {"Saturation", 100}};
const Settings kReverseDelayCostliest = {{"Tempo Sync", 2},          {"Feedback Mode", 1},   {"Feedback", 100},
                                         {"Delay Time Smoothing", 1}, {"Smoothing Rate", 50}, {"High Damping", 50}};

// ----- L/C/R Delay. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(LCRDelay, EffectAlgorithmLCRDelay, kLCRDelayCostliest);

// ----- Stereo/Cross Delay. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(StereoCrossDelay, EffectAlgorithmStereoCrossDelay, kStereoCrossDelayCostliest);

// ----- Tape Echo. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(TapeEcho, EffectAlgorithmTapeEcho, kTapeEchoCostliest);

// ----- Reverse Delay. -----

QUORVANE_EFFECT_UNIT_BENCHMARKS(ReverseDelay, EffectAlgorithmReverseDelay, kReverseDelayCostliest);

const std::vector<EffectUnitRow> kDelayRows = {
    {"L/C/R Delay", "BM_LCRDelayProcessDefault", "BM_LCRDelayProcessCostliest"},
    {"Stereo/Cross Delay", "BM_StereoCrossDelayProcessDefault", "BM_StereoCrossDelayProcessCostliest"},
    {"Tape Echo", "BM_TapeEchoProcessDefault", "BM_TapeEchoProcessCostliest"},
    {"Reverse Delay", "BM_ReverseDelayProcessDefault", "BM_ReverseDelayProcessCostliest"},
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    Quorvane::BiquadRowsReporter reporter(Quorvane::kDelayRows);
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
