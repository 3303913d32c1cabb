// The tone effects (Decimator, Wave Shaper, Guitar Amp) per 64-frame block:
// each unit's Process through a real effect slot brought to On, at its
// default and at its costliest settings, its block computation (the
// sub-rate side's ComputeBlock), and, in the same run, the bypass algorithm
// through the same kind of slot (the runner's own cost) and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Modules/Effects/Decimator/EffectAlgorithmDecimator.h"
#include "Modules/Effects/GuitarAmp/EffectAlgorithmGuitarAmp.h"
#include "Modules/Effects/WaveShaper/EffectAlgorithmWaveShaper.h"
#include "Parameter/FloatingPointMode.h"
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

// ----- Decimator. -----

// The costliest: the LFO at full depth on a sine-like wave moving rate and
// pre-filter every frame, the lowest resolution.
const Settings kDecimatorCostliest = {{"LFO Depth", 100}, {"LFO|Waveform", 1}, {"LFO|Shape", 100},
                                      {"Resolution", 4},  {"Sampling Freq", 1000}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(Decimator, EffectAlgorithmDecimator, kDecimatorCostliest);

// ----- Wave Shaper. -----

// The costliest: every stage moving (pre-filter half open, both shelves of
// the prewarped kind boosting, the loudest scale driving the curve's folds).
const Settings kWaveShaperCostliest = {{"Pre LPF", 50},       {"Scale", 360},       {"Post LEQ Fc", 1},
                                       {"Post LEQ Gain", 150}, {"Post HEQ Fc", 1},   {"Post HEQ Gain", 150},
                                       {"Wave Shaper Type", 46}, {"Output Level", 0}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(WaveShaper, EffectAlgorithmWaveShaper, kWaveShaperCostliest);

// ----- Guitar Amp. -----

// Loaded: the equalizer on, both reflections (cabinet 9) at full "Air",
// full drive on a model whose clip comes first (which breaks the frame's
// chain of dependent stages: the default model, clipping after its tone
// stack, measures slower).
const Settings kGuitarAmpCostliest = {{"Amp Type", 10},      {"Drive", 1000},       {"Parametric EQ On/Off", 1},
                                      {"Cabinet Type", 9},   {"Air", 100},          {"Volume", 120}};

QUORVANE_EFFECT_UNIT_BENCHMARKS(GuitarAmp, EffectAlgorithmGuitarAmp, kGuitarAmpCostliest);

class ToneReporter : public BlockShareSummaryReporter {
public:
    ToneReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        const double bypass = Get("BM_BypassSlot");
        const double biquad = Get("BM_StereoBiquadReference");
        const char* rows[][3] = {
            {"Decimator", "BM_DecimatorProcessDefault", "BM_DecimatorProcessCostliest"},
            {"Wave Shaper", "BM_WaveShaperProcessDefault", "BM_WaveShaperProcessCostliest"},
            {"Guitar Amp", "BM_GuitarAmpProcessDefault", "BM_GuitarAmpProcessCostliest"},
        };
        std::printf("effect | ns default | ns loaded | share of the block (slower) | slower / biquad | less runner\n");
        for (const auto& row : rows) {
            const double normal = Get(row[1]);
            const double loaded = Get(row[2]);
            if (normal <= 0.0 || loaded <= 0.0 || biquad <= 0.0)
                continue;
            const double slower = std::max(normal, loaded);
            std::printf("%s | %.0f | %.0f | %.3f %% | %.1f | %.0f ns\n", row[0], normal * 1000.0, loaded * 1000.0,
                        Share(slower), slower / biquad, (slower - bypass) * 1000.0);
        }
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    // The floating-point mode of the audio threads (denormals flushed).
    Quorvane::SetFloatingPointMode(true);
    Quorvane::ToneReporter reporter;
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
