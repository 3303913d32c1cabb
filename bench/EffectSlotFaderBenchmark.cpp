// The effect slot fader's own cost per block: a slot in On running the
// bypass algorithm (whose DSP is a copy of the block), with the control
// block's stamp held (no parameter copy) and renewed every block (as the
// sub-rate side stamps it: one parameter copy per block), against a bare
// copy of the block in the same run. What the fader adds beyond the copy is
// its state dispatch, the stamp check, the parameter copy and its four peak
// meters.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Engine/AudioBlock.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotState.h"
#include "BlockShareSummaryReporter.h"

namespace Quorvane {
namespace {

constexpr double kBlockMicroseconds = 1333.333;

std::vector<float> NoiseBlock()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(AudioBlock::kSamples);
    for (float& sample : block)
        sample = noise(random);
    return block;
}

// Runs the bypass algorithm in a fader brought to On; `renewStamp` gives
// the control block a new stamp before every block.
void BM_BypassSlotOn(benchmark::State& state)
{
    const bool renewStamp = state.range(0) != 0;
    EffectAlgorithmManager algorithms;
    auto fader = std::make_unique<EffectSlotFader>(0, algorithms);
    auto block = std::make_unique<EffectSlotBlock>();
    block->SetAlgorithm(algorithms.GetAlgorithm(0));
    block->header.soundingIndex = 0;
    block->header.enabled = true;
    ++block->header.generation;
    fader->StartUse(*block);

    const std::vector<float> input = NoiseBlock();
    alignas(64) float output[AudioBlock::kSamples];
    for (int blocks = 0; blocks < 1000 && &fader->GetState() != &kEffectSlotStateOn; ++blocks) {
        ++block->header.stamp;
        fader->ProcessBlock(*block, input.data(), output);
    }
    if (&fader->GetState() != &kEffectSlotStateOn || fader->GetDsp() == nullptr) {
        state.SkipWithError("the slot did not reach On");
        return;
    }
    for (auto _ : state) {
        if (renewStamp)
            ++block->header.stamp;
        fader->ProcessBlock(*block, input.data(), output);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
    if (std::memcmp(output, input.data(), sizeof(output)) != 0)
        state.SkipWithError("the bypass slot changed its input");
}
BENCHMARK(BM_BypassSlotOn)->ArgName("new_stamp")->Arg(0)->Arg(1);

// The bypass DSP's own work: one copy of the block.
void BM_BlockCopy(benchmark::State& state)
{
    const std::vector<float> input = NoiseBlock();
    alignas(64) float output[AudioBlock::kSamples];
    for (auto _ : state) {
        benchmark::DoNotOptimize(input.data());
        std::memcpy(output, input.data(), sizeof(output));
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlockCopy);

class FaderReporter : public BlockShareSummaryReporter {
public:
    FaderReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        const double copy = Get("BM_BlockCopy");
        for (const char* name : {"BM_BypassSlotOn/new_stamp:0", "BM_BypassSlotOn/new_stamp:1"}) {
            const double slot = Get(name);
            if (slot > 0.0 && copy > 0.0)
                std::printf("%s: the fader's own work %.1f ns per block (%.4f %% of the block; 28 slots %.3f %%)\n",
                            name, (slot - copy) * 1000.0, Share(slot - copy), 28.0 * Share(slot));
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
    Quorvane::FaderReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
