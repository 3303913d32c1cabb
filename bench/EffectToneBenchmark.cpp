// The tone effects (Decimator, Wave Shaper, Guitar Amp) per 64-frame block:
// each unit's Process through a real effect slot brought to On, at its
// default and at its costliest settings, its block computation (the
// sub-rate side's ComputeBlock), and, in the same run, the bypass algorithm
// through the same kind of slot (the runner's own cost) and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Modules/Effects/Decimator/EffectAlgorithmDecimator.h"
#include "Modules/Effects/GuitarAmp/EffectAlgorithmGuitarAmp.h"
#include "Modules/Effects/WaveShaper/EffectAlgorithmWaveShaper.h"
#include "Parameter/FloatingPointMode.h"
#include "BlockShareSummaryReporter.h"
#include "EffectUnitSlot.h"

namespace Quorvane {
namespace {

// ----- The runner's own cost and the reference. -----

void BM_BypassSlot(benchmark::State& state)
{
    UnitSlot slot(nullptr, {});
    RunSlot(state, slot);
}
BENCHMARK(BM_BypassSlot);

// One stereo direct-form-I biquad section (a peaking boost at 1 kHz) over
// the block, state and coefficients in single precision.
void BM_StereoBiquadReference(benchmark::State& state)
{
    const std::vector<float> input = NoiseBlock();
    alignas(64) float output[AudioBlock::kSamples];
    const float b0 = 1.0412f, b1 = -1.9578f, b2 = 0.9240f, a1 = 1.9578f, a2 = -0.9652f;
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (auto _ : state) {
        for (int frame = 0; frame < AudioBlock::kSamples / 2; ++frame) {
            for (int c = 0; c < 2; ++c) {
                const float x = input[2 * frame + c];
                const float y = b0 * x + b1 * x1[c] + b2 * x2[c] + a1 * y1[c] + a2 * y2[c];
                x2[c] = x1[c];
                x1[c] = x;
                y2[c] = y1[c];
                y1[c] = y;
                output[2 * frame + c] = y;
            }
        }
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StereoBiquadReference);

// ----- Decimator. -----

// The costliest: the LFO at full depth on a sine-like wave moving rate and
// pre-filter every frame, the lowest resolution.
const Settings kDecimatorCostliest = {{"LFO Depth", 100}, {"LFO|Waveform", 1}, {"LFO|Shape", 100},
                                      {"Resolution", 4},  {"Sampling Freq", 1000}};

void BM_DecimatorProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmDecimator>(state, {});
}
BENCHMARK(BM_DecimatorProcessDefault);
void BM_DecimatorProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmDecimator>(state, kDecimatorCostliest);
}
BENCHMARK(BM_DecimatorProcessCostliest);
void BM_DecimatorBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmDecimator>(state, kDecimatorCostliest);
}
BENCHMARK(BM_DecimatorBlockComputation);

// ----- Wave Shaper. -----

// The costliest: every stage moving (pre-filter half open, both shelves of
// the prewarped kind boosting, the loudest scale driving the curve's folds).
const Settings kWaveShaperCostliest = {{"Pre LPF", 50},       {"Scale", 360},       {"Post LEQ Fc", 1},
                                       {"Post LEQ Gain", 150}, {"Post HEQ Fc", 1},   {"Post HEQ Gain", 150},
                                       {"Wave Shaper Type", 46}, {"Output Level", 0}};

void BM_WaveShaperProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmWaveShaper>(state, {});
}
BENCHMARK(BM_WaveShaperProcessDefault);
void BM_WaveShaperProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmWaveShaper>(state, kWaveShaperCostliest);
}
BENCHMARK(BM_WaveShaperProcessCostliest);
void BM_WaveShaperBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmWaveShaper>(state, kWaveShaperCostliest);
}
BENCHMARK(BM_WaveShaperBlockComputation);

// ----- Guitar Amp. -----

// Loaded: the equalizer on, both reflections (cabinet 9) at full "Air",
// full drive on a model whose clip comes first (which breaks the frame's
// chain of dependent stages: the default model, clipping after its tone
// stack, measures slower).
const Settings kGuitarAmpCostliest = {{"Amp Type", 10},      {"Drive", 1000},       {"Parametric EQ On/Off", 1},
                                      {"Cabinet Type", 9},   {"Air", 100},          {"Volume", 120}};

void BM_GuitarAmpProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmGuitarAmp>(state, {});
}
BENCHMARK(BM_GuitarAmpProcessDefault);
void BM_GuitarAmpProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmGuitarAmp>(state, kGuitarAmpCostliest);
}
BENCHMARK(BM_GuitarAmpProcessCostliest);
void BM_GuitarAmpBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmGuitarAmp>(state, kGuitarAmpCostliest);
}
BENCHMARK(BM_GuitarAmpBlockComputation);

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Quorvane::ToneReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
