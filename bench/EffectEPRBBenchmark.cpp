// The cost per 64-frame block of the EP Chorus, the Vintage Chorus, the
// Harmonic Chorus and the RB-7 Vibrato/Chorus: each unit's DSP through a
// real effect slot fader in On (the parameter block copied every block, as
// the sub-rate side stamps it), at its default and at its costliest
// settings, and its block computation; the bypass algorithm through the
// same kind of slot in the same run is the runner's own cost. Time-stamp
// counter ticks per block are reported beside the nanoseconds, against the
// fixed cost of each algorithm's row.

#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Engine/Context/Context.h"
#include "Modules/Effects/EPChorus/EffectAlgorithmEPChorus.h"
#include "Modules/Effects/HarmonicChorus/EffectAlgorithmHarmonicChorus.h"
#include "Modules/Effects/RB7VibratoChorus/EffectAlgorithmRB7VibratoChorus.h"
#include "Modules/Effects/VintageChorus/EffectAlgorithmVintageChorus.h"
#include "Parameter/FloatingPointMode.h"
#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotState.h"
#include "BenchmarkMainWithReporter.h"
#include "BlockShareSummaryReporter.h"

namespace Quorvane {
namespace {

// Measures four chorus effects by driving each through a slot fader with looping noise, and prints
// their cost as a share of the block and a multiple of the bypass slot's cost. SlotBench owns
// everything one measurement needs and runs blocks in its constructor until the fader is On, so
// that fade-in stays outside the timed loops. RunProcess then times audio blocks, while RunCompute
// times the block computation alone. The reporter finds results by benchmark name, so the function
// names and its strings must stay the same.
constexpr double kBlockMicroseconds = 1333.333;
// Two samples per frame, so a 64-frame block holds 128 floats.
constexpr int kSamples = EffectSlotFader::kFrames * 2;

// The fixed seed gives every benchmark the same noise, which keeps their rows comparable within a
// run.
std::vector<float> NoiseBlocks(int blocks)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> samples(static_cast<std::size_t>(blocks) * kSamples);
    for (float& sample : samples)
        sample = noise(random);
    return samples;
}

using Settings = std::vector<std::pair<const char*, std::int32_t>>;

// One algorithm in a registry of its own, its effect created by it, a slot
// brought to On with the effect's block.
template <class Algorithm>
class SlotBench {
public:
    explicit SlotBench(const Settings& settings) : mInstall(&mContext)
    {
        mAlgorithms.Register(std::make_unique<Algorithm>(), false);
        // Takes the last entry as the one just registered, because a new manager may already hold
        // entries of its own; this relies on Register appending.
        const EffectAlgorithmBase& algorithm = mAlgorithms.GetAlgorithm(mAlgorithms.GetEntryCount() - 1);
        mEffect = algorithm.CreateEffect(EffectCreationRecord{});
        // Settings are applied in list order, and before the first ComputeBlock so that the block
        // reflects them. A path that finds no object is skipped silently, so a misspelt name
        // leaves that parameter at its default.
        for (const auto& [name, value] : settings) {
            if (Object* object = mEffect->FindObjectByPath(name))
                object->SetValue(ParameterValue(value), Object::DIRECT);
        }
        mFader = std::make_unique<EffectSlotFader>(0, mAlgorithms);
        mBlock = std::make_unique<EffectSlotBlock>();
        mBlock->header.soundingIndex = 0;
        // Needs the effect, the fader and the block to exist already, and must run before the
        // enabled flag is read below.
        ComputeBlock();
        // The bypass effect never asks for processing; its slot runs it in
        // On when the block says so, as the runner's own cost.
        if (!mBlock->header.enabled) {
            mBlock->header.enabled = true;
            ++mBlock->header.generation;
        }
        mFader->StartUse(*mBlock);
        mInput = NoiseBlocks(kInputBlocks);
        // Gives up after 4000 blocks, about 5.3 seconds of audio at 1333.333 microseconds each;
        // RunProcess therefore checks IsOn again before timing.
        for (int blocks = 0; blocks < 4000 && !IsOn(); ++blocks)
            Process();
    }

    // Being in the On state is not enough: a DSP must exist and the fade must have reached its
    // end, otherwise the timing would include fade-in work.
    bool IsOn() const
    {
        return &mFader->GetState() == &kEffectSlotStateOn && mFader->GetDsp() != nullptr &&
               mFader->GetFade() >= EffectSlotFader::kFadeInEnd;
    }
    void ComputeBlock()
    {
        mEffect->ComputeBlock(nullptr, *mBlock, *mFader, true);
        ++mBlock->header.stamp;
    }
    void Process()
    {
        // Only the stamp changes, not the parameters: a new stamp makes the fader copy the block's
        // parameters again, so that copy is part of each timed block.
        ++mBlock->header.stamp;
        // Steps through the noise one block at a time: with 128 samples per block, mNext 3 starts
        // at float 384, and after block 63 the index returns to 0.
        const float* input = mInput.data() + static_cast<std::size_t>(mNext) * kSamples;
        mNext = (mNext + 1) % kInputBlocks;
        mFader->ProcessBlock(*mBlock, input, mOutput);
    }
    const float* GetOutput() const { return mOutput; }
    std::uint32_t GetFixedCost() const { return mEffect->GetAlgorithm().GetFixedCost(); }

private:
    static constexpr int kInputBlocks = 64;
    // Declaration order matters here: the context is built and installed before the manager and
    // the effect, and is destroyed after them.
    Context mContext;
    Context::ScopedInstall mInstall;
    EffectAlgorithmManager mAlgorithms;
    std::unique_ptr<EffectBase> mEffect;
    std::unique_ptr<EffectSlotFader> mFader;
    std::unique_ptr<EffectSlotBlock> mBlock;
    std::vector<float> mInput;
    int mNext = 0;
    alignas(64) float mOutput[kSamples];
};

template <class Algorithm>
void RunProcess(benchmark::State& state, const Settings& settings)
{
    // Set before the slot is built, so that the warm-up blocks run in the same floating-point mode
    // as the timed ones.
    SetFloatingPointMode(true);
    SlotBench<Algorithm> bench(settings);
    if (!bench.IsOn()) {
        state.SkipWithError("the slot did not reach On");
        return;
    }
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        const std::uint64_t start = __rdtsc();
        bench.Process();
        // The difference covers Process plus the small cost of reading the counter, and leaves out
        // the loop and the optimisation barriers.
        ticks += __rdtsc() - start;
        // Makes the output count as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(bench.GetOutput());
        benchmark::ClobberMemory();
    }
    // Divides the sum by the iteration count: 2,000,000 ticks over 1000 iterations are reported as
    // 2000.
    state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
    state.counters["fixed_cost"] = bench.GetFixedCost();
}

// No audio passes between iterations, so this times repeated computations from unchanged settings;
// it adds no tick or fixed-cost counters.
template <class Algorithm>
void RunCompute(benchmark::State& state, const Settings& settings)
{
    SlotBench<Algorithm> bench(settings);
    for (auto _ : state) {
        bench.ComputeBlock();
        benchmark::ClobberMemory();
    }
}

void BM_Bypass(benchmark::State& state)
{
    // An empty settings list leaves the effect as it was created, here and in the Default rows.
    RunProcess<EffectAlgorithmBypass>(state, {});
}
BENCHMARK(BM_Bypass);

const Settings kEPChorusCostliest = {{"Speed", 10000}, {"Depth", 100}, {"Wet/Dry", 100}};
const Settings kVintageChorusCostliest = {
    {"Speed", 10000}, {"Depth", 100}, {"Manual", 50}, {"Output Mode", 1}, {"Wet/Dry", 100}};

void BM_EPChorus_Default(benchmark::State& state)
{
    RunProcess<EffectAlgorithmEPChorus>(state, {});
}
void BM_EPChorus_Costliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmEPChorus>(state, kEPChorusCostliest);
}
void BM_EPChorus_Compute(benchmark::State& state)
{
    RunCompute<EffectAlgorithmEPChorus>(state, {});
}
BENCHMARK(BM_EPChorus_Default);
BENCHMARK(BM_EPChorus_Costliest);
BENCHMARK(BM_EPChorus_Compute);

void BM_VintageChorus_Default(benchmark::State& state)
{
    RunProcess<EffectAlgorithmVintageChorus>(state, {});
}
void BM_VintageChorus_Costliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmVintageChorus>(state, kVintageChorusCostliest);
}
void BM_VintageChorus_Compute(benchmark::State& state)
{
    RunCompute<EffectAlgorithmVintageChorus>(state, {});
}
BENCHMARK(BM_VintageChorus_Default);
BENCHMARK(BM_VintageChorus_Costliest);
BENCHMARK(BM_VintageChorus_Compute);

// The names are paths for FindObjectByPath; the bar leads to a parameter inside a nested object,
// as in the LFO entries.
const Settings kHarmonicChorusCostliest = {{"Pre Delay", 500},      {"Depth", 100},      {"Feedback", 100},
                                           {"High Damping", 50},    {"LFO|Waveform", 1}, {"LFO|Shape", 100},
                                           {"LFO|Frequency", 20000}};

void BM_HarmonicChorus_Default(benchmark::State& state)
{
    RunProcess<EffectAlgorithmHarmonicChorus>(state, {});
}
void BM_HarmonicChorus_Costliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmHarmonicChorus>(state, kHarmonicChorusCostliest);
}
void BM_HarmonicChorus_Compute(benchmark::State& state)
{
    RunCompute<EffectAlgorithmHarmonicChorus>(state, {});
}
BENCHMARK(BM_HarmonicChorus_Default);
BENCHMARK(BM_HarmonicChorus_Costliest);
BENCHMARK(BM_HarmonicChorus_Compute);

const Settings kRB7Costliest = {{"Mode", 1}, {"Custom Depth", 100}, {"Custom Speed", 20000}, {"Custom Mix", 50}};

void BM_RB7VibratoChorus_Default(benchmark::State& state)
{
    RunProcess<EffectAlgorithmRB7VibratoChorus>(state, {});
}
void BM_RB7VibratoChorus_Costliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmRB7VibratoChorus>(state, kRB7Costliest);
}
void BM_RB7VibratoChorus_Compute(benchmark::State& state)
{
    RunCompute<EffectAlgorithmRB7VibratoChorus>(state, {});
}
BENCHMARK(BM_RB7VibratoChorus_Default);
BENCHMARK(BM_RB7VibratoChorus_Costliest);
BENCHMARK(BM_RB7VibratoChorus_Compute);

class EPRBReporter : public BlockShareSummaryReporter {
public:
    EPRBReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    // Prints the Process rows only. A row is left out unless both it and the bypass result are
    // positive, which also prevents a division by zero. Values are in microseconds: a unit at 0.8
    // against a bypass at 0.1 prints 800.0 ns and 8.0 x. The unit's time still includes the
    // runner's cost, as nothing is subtracted.
    void PrintRatios() override
    {
        const double bypass = Get("BM_Bypass");
        for (const char* name :
             {"BM_EPChorus_Default", "BM_EPChorus_Costliest", "BM_VintageChorus_Default", "BM_VintageChorus_Costliest",
              "BM_HarmonicChorus_Default", "BM_HarmonicChorus_Costliest", "BM_RB7VibratoChorus_Default",
              "BM_RB7VibratoChorus_Costliest"}) {
            const double unit = Get(name);
            if (unit > 0.0 && bypass > 0.0)
                std::printf("%s: %.1f ns per block, %.4f %% of the block, %.1f x the runner's own cost\n", name,
                            unit * 1000.0, Share(unit), unit / bypass);
        }
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    // Lives in main so that it outlasts the whole run, whose result becomes the exit code.
    Quorvane::EPRBReporter reporter;
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
