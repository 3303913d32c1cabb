// The wave-table generator on every core against one worker, in the same
// run: a table of 64 waves (each a 2048-sample wave rich up to harmonic
// 1024) made into twenty levels each, in the plain variant (one forward and
// nineteen inverse 2048-point transforms per wave) and in a spectral one
// (twenty inverse transforms). "Workers" 1, 2, 4 and 0 (one per core, the
// engine's generator) each time a whole job; the "SpeedUp" run alternates
// the two generators job by job and reports one-worker time over all-cores
// time as `speedup`. Goal: a speed-up close to the core count.

#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bank/PCM/DynamicHeap.h"
#include "Bank/WaveTable/WaveTableGenerator.h"
#include "Engine/Context/CpuInfo.h"
#include "SampleBankWriter/WaveDataWriter.h"

namespace {

using namespace Quorvane;

constexpr int kWaves = 64;
constexpr std::int64_t kHeapBytes = std::int64_t{64} << 20;

const std::vector<float>& Table()
{
    static const std::vector<float> table = [] {
        std::vector<float> all;
        for (int i = 0; i < kWaves; ++i) {
            const std::vector<float> wave = QuorvaneTools::MakeHarmonicWave(1024 - 8 * i, 0.3f, 0.01f * i);
            all.insert(all.end(), wave.begin(), wave.end());
        }
        return all;
    }();
    return table;
}

DynamicHeap& Heap()
{
    static DynamicHeap* heap = [] {
        auto* made = new DynamicHeap();
        made->CreatePool(kHeapBytes);
        return made;
    }();
    return *heap;
}

void Run(benchmark::State& state, WaveTableGenerator& generator, int variant)
{
    const WaveTableGenerator::Progress none;
    WaveTableGenerator::Result result = generator.Generate(Table().data(), kWaves, variant, none, nullptr);
    if (!result.blocks.IsComplete())
        state.SkipWithError("the heap refused a block");
    benchmark::DoNotOptimize(result.blocks.GetBlock(kWaves - 1));
}

// Args: workers (0: one per core), variant.
void BM_Generate(benchmark::State& state)
{
    Table();  // made once, outside the timing
    WaveTableGenerator generator(static_cast<int>(state.range(0)), &Heap());
    const int variant = static_cast<int>(state.range(1));
    for (auto _ : state)
        Run(state, generator, variant);
    state.SetItemsProcessed(state.iterations() * kWaves);
    state.counters["workers"] = generator.GetWorkerCount();
    state.counters["us_per_wave"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kWaves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Generate)
    ->ArgNames({"workers", "variant"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({0, 0})
    ->Args({1, 7})
    ->Args({0, 7})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg: variant. Manual time: the all-cores jobs.
void BM_SpeedUp(benchmark::State& state)
{
    Table();
    WaveTableGenerator one(1, &Heap());
    WaveTableGenerator all(0, &Heap());
    const int variant = static_cast<int>(state.range(0));
    double oneSeconds = 0.0;
    double allSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        Run(state, one, variant);
        const auto middle = Clock::now();
        Run(state, all, variant);
        const auto end = Clock::now();
        oneSeconds += std::chrono::duration<double>(middle - start).count();
        const double allJob = std::chrono::duration<double>(end - middle).count();
        allSeconds += allJob;
        state.SetIterationTime(allJob);
    }
    state.counters["workers"] = all.GetWorkerCount();
    state.counters["speedup"] = allSeconds > 0.0 ? oneSeconds / allSeconds : 0.0;
}
BENCHMARK(BM_SpeedUp)->ArgNames({"variant"})->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
