// The delay effects (L/C/R Delay, Stereo/Cross Delay, Tape Echo, Reverse
// Delay) per 64-frame block:
// each unit's Process through a real effect slot brought to On, at its
// default and at its costliest settings, its block computation (the
// sub-rate side's ComputeBlock), and, in the same run, the bypass algorithm
// through the same kind of slot (the runner's own cost) and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Modules/Effects/LCRDelay/EffectAlgorithmLCRDelay.h"
#include "Modules/Effects/ReverseDelay/EffectAlgorithmReverseDelay.h"
#include "Modules/Effects/StereoCrossDelay/EffectAlgorithmStereoCrossDelay.h"
#include "Modules/Effects/TapeEcho/EffectAlgorithmTapeEcho.h"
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

void BM_LCRDelayProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmLCRDelay>(state, {});
}
BENCHMARK(BM_LCRDelayProcessDefault);
void BM_LCRDelayProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmLCRDelay>(state, kLCRDelayCostliest);
}
BENCHMARK(BM_LCRDelayProcessCostliest);
void BM_LCRDelayBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmLCRDelay>(state, kLCRDelayCostliest);
}
BENCHMARK(BM_LCRDelayBlockComputation);

// ----- Stereo/Cross Delay. -----

void BM_StereoCrossDelayProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmStereoCrossDelay>(state, {});
}
BENCHMARK(BM_StereoCrossDelayProcessDefault);
void BM_StereoCrossDelayProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmStereoCrossDelay>(state, kStereoCrossDelayCostliest);
}
BENCHMARK(BM_StereoCrossDelayProcessCostliest);
void BM_StereoCrossDelayBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmStereoCrossDelay>(state, kStereoCrossDelayCostliest);
}
BENCHMARK(BM_StereoCrossDelayBlockComputation);

// ----- Tape Echo. -----

void BM_TapeEchoProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmTapeEcho>(state, {});
}
BENCHMARK(BM_TapeEchoProcessDefault);
void BM_TapeEchoProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmTapeEcho>(state, kTapeEchoCostliest);
}
BENCHMARK(BM_TapeEchoProcessCostliest);
void BM_TapeEchoBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmTapeEcho>(state, kTapeEchoCostliest);
}
BENCHMARK(BM_TapeEchoBlockComputation);

// ----- Reverse Delay. -----

void BM_ReverseDelayProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmReverseDelay>(state, {});
}
BENCHMARK(BM_ReverseDelayProcessDefault);
void BM_ReverseDelayProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmReverseDelay>(state, kReverseDelayCostliest);
}
BENCHMARK(BM_ReverseDelayProcessCostliest);
void BM_ReverseDelayBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmReverseDelay>(state, kReverseDelayCostliest);
}
BENCHMARK(BM_ReverseDelayBlockComputation);

class DelayReporter : public BlockShareSummaryReporter {
public:
    DelayReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        const double bypass = Get("BM_BypassSlot");
        const double biquad = Get("BM_StereoBiquadReference");
        const char* rows[][3] = {
            {"L/C/R Delay", "BM_LCRDelayProcessDefault", "BM_LCRDelayProcessCostliest"},
            {"Stereo/Cross Delay", "BM_StereoCrossDelayProcessDefault", "BM_StereoCrossDelayProcessCostliest"},
            {"Tape Echo", "BM_TapeEchoProcessDefault", "BM_TapeEchoProcessCostliest"},
            {"Reverse Delay", "BM_ReverseDelayProcessDefault", "BM_ReverseDelayProcessCostliest"},
        };
        std::printf("effect | ns default | ns costliest | share of block | costliest / biquad | less runner\n");
        for (const auto& row : rows) {
            const double normal = Get(row[1]);
            const double costliest = Get(row[2]);
            if (normal <= 0.0 || costliest <= 0.0 || biquad <= 0.0)
                continue;
            std::printf("%s | %.0f | %.0f | %.3f %% | %.1f | %.0f ns\n", row[0], normal * 1000.0, costliest * 1000.0,
                        Share(costliest), costliest / biquad, (costliest - bypass) * 1000.0);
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
    Quorvane::DelayReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
