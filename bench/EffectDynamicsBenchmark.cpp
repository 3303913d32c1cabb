// The dynamics and equalizer units (Parametric EQ, Graphic EQ, Modern
// Compressor, Red Compressor, Mastering Limiter) through the framework's
// effect slot: Process of one 64-frame block at default and at the costliest
// settings, the block computation on the sub-rate side, the bypass algorithm
// through the same slot as the runner's own cost, and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkMainWithReporter.h"
#include "BlockShareSummaryReporter.h"
#include "Engine/Context/Context.h"
#include "Modules/Effects/Compressor/EffectAlgorithmCompressor.h"
#include "Modules/Effects/GraphicEQ/EffectAlgorithmGraphicEQ.h"
#include "Modules/Effects/MasteringLimiter/EffectAlgorithmMasteringLimiter.h"
#include "Modules/Effects/ParametricEQ/EffectAlgorithmParametricEQ.h"
#include "Modules/Effects/RedCompressor/EffectAlgorithmRedCompressor.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotState.h"
#include "StereoBiquadReference.h"

namespace Quorvane {
namespace {

// Times five dynamics and equalizer units as a running effect slot sees them. Each unit is built
// in its own context, given its settings and stepped until its slot reports On; only then does a
// benchmark loop time either the slot's audio processing or the effect's block computation. Two
// further rows run the bypass algorithm and a plain biquad over the same noise, as a floor and a
// yardstick. After the runs the reporter finds the rows again by benchmark name, so the function
// names and the reporter's name list must stay in step.
constexpr double kBlockMicroseconds = 1333.333;
// Two samples for each frame, so a 64-frame block takes 128 floats; input and output buffers both
// use this size.
constexpr int kSamples = 2 * EffectSlotFader::kFrames;

std::vector<float> NoiseBlock()
{
    // The fixed seed gives each call the same samples, so the units, the bypass slot and the
    // biquad are timed on identical input.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
    std::vector<float> block(kSamples);
    for (float& sample : block)
        sample = noise(random);
    return block;
}

// Sets the child at `path` (names joined by "|") directly.
bool SetParameter(Object& root, const std::string& path, int value)
{
    // Descends one name per pass: "Band 1|Type" first looks for "Band 1" among the root's children
    // (start 0, end 6), then for "Type" among that child's children (start 7, no further
    // separator).
    Object* object = &root;
    std::size_t start = 0;
    while (object != nullptr && start <= path.size()) {
        const std::size_t end = path.find('|', start);
        const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Object* found = nullptr;
        // The search stops at the first match, so where siblings share a name the earlier one is
        // taken.
        for (int i = 0; i < object->GetNumChildren() && found == nullptr; ++i) {
            if (name == object->GetChildAt(i)->GetName())
                found = object->GetChildAt(i);
        }
        // A name that isn't found leaves null here, which ends the walk at the loop condition.
        object = found;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A missing name at any level changes nothing and returns false, which lets a misspelt setting
    // be noticed by the caller.
    if (object == nullptr)
        return false;
    object->SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    return true;
}

using Settings = std::vector<std::pair<const char*, int>>;

// One unit in a slot of its own registry, brought to On.
class UnitInSlot {
public:
    UnitInSlot(std::unique_ptr<EffectAlgorithmBase> algorithm, const Settings& settings)
        : mInstall(&mContext), mFader(std::make_unique<EffectSlotFader>(0, mAlgorithms))
    {
        // Index 0 is the bypass algorithm, present without registration, so the first one
        // registered is fetched as index 1 on the next line.
        mAlgorithms.Register(std::move(algorithm), false);
        mEffect = mAlgorithms.GetAlgorithm(1).CreateEffect(EffectCreationRecord{});
        // SetParameter stands left of the && so that it still runs after an earlier failure; one
        // bad path keeps mOk false for good.
        for (const auto& s : settings)
            mOk = SetParameter(*mEffect, s.first, s.second) && mOk;
        mBlock.header.soundingIndex = 0;
        mInput = NoiseBlock();
        // The block has to be computed once before StartUse, so that the fader starts from the
        // effect's own data.
        Compute();
        mFader->StartUse(mBlock);
        // States are single objects compared by address. The limit of 2000 blocks makes a unit
        // that never gets to On end as not OK instead of looping forever.
        for (int blocks = 0; blocks < 2000 && &mFader->GetState() != &kEffectSlotStateOn; ++blocks)
            Step();
        // Twenty more blocks run after On is reached, and the state is checked again afterwards,
        // so a unit that has left On by then is rejected too.
        for (int blocks = 0; blocks < 20; ++blocks)
            Step();
        mOk = mOk && &mFader->GetState() == &kEffectSlotStateOn;
    }

    // Recomputes the shared block from the effect's current parameters, then advances the stamp so
    // that each computation leaves a new one.
    void Compute()
    {
        mEffect->ComputeBlock(nullptr, mBlock, *mFader, true);
        ++mBlock.header.stamp;
    }
    // One full period, computation first and audio second; used for the warm-up.
    void Step()
    {
        Compute();
        mFader->ProcessBlock(mBlock, mInput.data(), mOutput);
    }
    // Audio side only: it replays the last computed block with an unchanged stamp, which keeps the
    // computation's cost out of the Process rows.
    void Process() { mFader->ProcessBlock(mBlock, mInput.data(), mOutput); }
    bool IsOk() const { return mOk; }
    const float* GetOutput() const { return mOutput; }
    EffectBase& GetEffect() { return *mEffect; }

private:
    // Declaration order matters here. The context must exist and be installed before the members
    // below are built, and mFader is constructed from mAlgorithms. Destruction runs in reverse, so
    // the effect and the fader go before the registry and the context.
    Context mContext;
    Context::ScopedInstall mInstall;
    EffectAlgorithmManager mAlgorithms;
    std::unique_ptr<EffectSlotFader> mFader;
    EffectSlotBlock mBlock;
    std::unique_ptr<EffectBase> mEffect;
    std::vector<float> mInput;
    alignas(64) float mOutput[kSamples];
    bool mOk = true;
};

// Times only the slot's ProcessBlock. Construction and warm-up happen before the loop and aren't
// counted, and a unit that isn't OK reports an error in place of a time.
template <class Algorithm>
void ProcessBenchmark(benchmark::State& state, const Settings& settings)
{
    UnitInSlot unit(std::make_unique<Algorithm>(), settings);
    if (!unit.IsOk()) {
        state.SkipWithError("the unit did not reach On with its settings");
        return;
    }
    for (auto _ : state) {
        unit.Process();
        // Together these two calls keep the compiler from dropping output that nothing else reads.
        benchmark::DoNotOptimize(unit.GetOutput());
        benchmark::ClobberMemory();
    }
}

// The block computation; `alternate`, when given, is set to one of two
// values in turn before each computation (a setting whose change defeats the
// coefficient caches).
template <class Algorithm>
void ComputeBenchmark(benchmark::State& state, const Settings& settings, const char* alternate, int a, int b)
{
    UnitInSlot unit(std::make_unique<Algorithm>(), settings);
    if (!unit.IsOk()) {
        state.SkipWithError("the unit did not reach On with its settings");
        return;
    }
    // The first iteration sets b, the next a: with 20 and 30 the sequence is 30, 20, 30, so from
    // the second iteration on the value differs from the one before.
    bool flip = false;
    for (auto _ : state) {
        if (alternate != nullptr) {
            // The parameter change is left out of the time, but pausing and resuming has a cost of
            // its own in each iteration, so very short times from this path read high.
            state.PauseTiming();
            SetParameter(unit.GetEffect(), alternate, flip ? a : b);
            flip = !flip;
            state.ResumeTiming();
        }
        unit.Compute();
        benchmark::ClobberMemory();
    }
}

// Paths and raw integer values, applied in list order. Each path must match the unit's object
// names exactly, otherwise the benchmark is skipped with an error.
const Settings kPeqCostliest = {{"Band 1|Type", 2}, {"Band 1|Gain", 120}, {"Band 2|Gain", 180},
                                {"Band 3|Gain", -180}, {"Band 4|Type", 2}, {"Band 4|Gain", 60}};
// All seven bands get a non-zero gain.
const Settings kGeqCostliest = {{"Band1 Gain", 180}, {"Band2 Gain", -180}, {"Band3 Gain", 120}, {"Band4 Gain", -60},
                                {"Band5 Gain", 90}, {"Band6 Gain", -30}, {"Band7 Gain", 180}};
const Settings kCompressorCostliest = {{"Lookahead", 1},  {"EQ On/Off", 1},         {"EQ Type", 1},
                                       {"Envelope Select", 3}, {"Side-Chain Monitor", 0}, {"Threshold", -400},
                                       {"Ratio", 600},    {"Soft Knee Width", 300}};
const Settings kRedCostliest = {{"Sensitivity", 100}, {"Attack", 0}, {"Sidechain HPF", 1}};
const Settings kLimiterCostliest = {{"Threshold", -300}, {"Release", 13}, {"Input Trim", 0}};

// The reporter builds "BM_", the effect's name and "_Process", "_ProcessCostliest" or "_Compute",
// so a function renamed here must also be renamed there.
void BM_ParametricEQ_Process(benchmark::State& s) { ProcessBenchmark<EffectAlgorithmParametricEQ>(s, {}); }
void BM_ParametricEQ_ProcessCostliest(benchmark::State& s)
{
    ProcessBenchmark<EffectAlgorithmParametricEQ>(s, kPeqCostliest);
}
void BM_ParametricEQ_Compute(benchmark::State& s) { ComputeBenchmark<EffectAlgorithmParametricEQ>(s, {}, nullptr, 0, 0); }
void BM_ParametricEQ_ComputeRedesign(benchmark::State& s)
{
    // Alternating one band's Q makes the computation meet changed input each time, where the plain
    // Compute row repeats it with constant settings. The printed table doesn't include this row.
    ComputeBenchmark<EffectAlgorithmParametricEQ>(s, kPeqCostliest, "Band 2|Q", 20, 30);
}
void BM_GraphicEQ_Process(benchmark::State& s) { ProcessBenchmark<EffectAlgorithmGraphicEQ>(s, {}); }
void BM_GraphicEQ_ProcessCostliest(benchmark::State& s) { ProcessBenchmark<EffectAlgorithmGraphicEQ>(s, kGeqCostliest); }
void BM_GraphicEQ_Compute(benchmark::State& s) { ComputeBenchmark<EffectAlgorithmGraphicEQ>(s, kGeqCostliest, nullptr, 0, 0); }
void BM_ModernCompressor_Process(benchmark::State& s) { ProcessBenchmark<EffectAlgorithmCompressor>(s, {}); }
void BM_ModernCompressor_ProcessCostliest(benchmark::State& s)
{
    ProcessBenchmark<EffectAlgorithmCompressor>(s, kCompressorCostliest);
}
void BM_ModernCompressor_Compute(benchmark::State& s)
{
    ComputeBenchmark<EffectAlgorithmCompressor>(s, kCompressorCostliest, nullptr, 0, 0);
}
void BM_RedCompressor_Process(benchmark::State& s) { ProcessBenchmark<EffectAlgorithmRedCompressor>(s, {}); }
void BM_RedCompressor_ProcessCostliest(benchmark::State& s)
{
    ProcessBenchmark<EffectAlgorithmRedCompressor>(s, kRedCostliest);
}
void BM_RedCompressor_Compute(benchmark::State& s) { ComputeBenchmark<EffectAlgorithmRedCompressor>(s, {}, nullptr, 0, 0); }
void BM_MasteringLimiter_Process(benchmark::State& s) { ProcessBenchmark<EffectAlgorithmMasteringLimiter>(s, {}); }
void BM_MasteringLimiter_ProcessCostliest(benchmark::State& s)
{
    ProcessBenchmark<EffectAlgorithmMasteringLimiter>(s, kLimiterCostliest);
}
void BM_MasteringLimiter_Compute(benchmark::State& s)
{
    ComputeBenchmark<EffectAlgorithmMasteringLimiter>(s, {}, nullptr, 0, 0);
}
// Registration uses the function's name as the row's name, which is what the reporter later looks
// up.
BENCHMARK(BM_ParametricEQ_Process);
BENCHMARK(BM_ParametricEQ_ProcessCostliest);
BENCHMARK(BM_ParametricEQ_Compute);
BENCHMARK(BM_ParametricEQ_ComputeRedesign);
BENCHMARK(BM_GraphicEQ_Process);
BENCHMARK(BM_GraphicEQ_ProcessCostliest);
BENCHMARK(BM_GraphicEQ_Compute);
BENCHMARK(BM_ModernCompressor_Process);
BENCHMARK(BM_ModernCompressor_ProcessCostliest);
BENCHMARK(BM_ModernCompressor_Compute);
BENCHMARK(BM_RedCompressor_Process);
BENCHMARK(BM_RedCompressor_ProcessCostliest);
BENCHMARK(BM_RedCompressor_Compute);
BENCHMARK(BM_MasteringLimiter_Process);
BENCHMARK(BM_MasteringLimiter_ProcessCostliest);
BENCHMARK(BM_MasteringLimiter_Compute);

// The bypass algorithm in the same kind of slot: the slot's own cost.
void BM_BypassSlot(benchmark::State& state)
{
    // The context is installed before the registry and the fader are created, the same order as in
    // UnitInSlot.
    Context context;
    Context::ScopedInstall install(&context);
    EffectAlgorithmManager algorithms;
    auto fader = std::make_unique<EffectSlotFader>(0, algorithms);
    auto block = std::make_unique<EffectSlotBlock>();
    // No effect object computes this block, so its algorithm and header fields are filled in by
    // hand before StartUse.
    block->SetAlgorithm(algorithms.GetAlgorithm(0));
    block->header.soundingIndex = 0;
    block->header.enabled = true;
    ++block->header.generation;
    fader->StartUse(*block);
    const std::vector<float> input = NoiseBlock();
    alignas(64) float output[kSamples];
    for (int blocks = 0; blocks < 1000 && &fader->GetState() != &kEffectSlotStateOn; ++blocks) {
        // Stands in for the stamp that Compute advances during a unit's warm-up.
        ++block->header.stamp;
        fader->ProcessBlock(*block, input.data(), output);
    }
    // The same call as in UnitInSlot::Process, with block and stamp unchanged, so this row can be
    // set beside the Process rows.
    for (auto _ : state) {
        fader->ProcessBlock(*block, input.data(), output);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BypassSlot);

// One stereo direct-form-I biquad section over the block: the reference.
void BM_StereoBiquadReference(benchmark::State& state)
{
    RunStereoBiquadReference(state, NoiseBlock(), {1.0593f, -1.8934f, 0.8531f, 1.8934f, -0.9124f});
}
BENCHMARK(BM_StereoBiquadReference);

class DynamicsReporter : public BlockShareSummaryReporter {
public:
    DynamicsReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        // Times from Get are in microseconds; the factor 1000 below turns them into nanoseconds
        // for printing.
        const double biquad = Get("BM_StereoBiquadReference");
        const double bypass = Get("BM_BypassSlot");
        std::printf("effect | ns default | ns costliest | share of the block | ratio to the biquad | compute ns\n");
        for (const char* name :
             {"ParametricEQ", "GraphicEQ", "ModernCompressor", "RedCompressor", "MasteringLimiter"}) {
            const std::string stem = std::string("BM_") + name;
            const double standard = Get((stem + "_Process").c_str());
            const double costliest = Get((stem + "_ProcessCostliest").c_str());
            // This column mixes settings: the Graphic EQ and Modern Compressor rows compute at
            // their costliest settings, the other three at default.
            const double compute = Get((stem + "_Compute").c_str());
            // Without a default time or a biquad time the effect's row is left out, which also
            // avoids dividing by zero. Share and ratio use the slower of the two timings: 0.4 us
            // default and 1.0 us costliest against a 0.1 us biquad print 400, 1000 and a ratio of
            // 10.0.
            if (standard > 0.0 && biquad > 0.0)
                std::printf("%s | %.0f | %.0f | %.3f %% | %.1f | %.0f\n", name, standard * 1000.0, costliest * 1000.0,
                            Share(std::max(standard, costliest)), std::max(standard, costliest) / biquad,
                            compute * 1000.0);
        }
        // Depends on the bypass time alone, so it can print even when no effect row does.
        if (bypass > 0.0)
            std::printf("bypass through the slot: %.0f ns (%.4f %%)\n", bypass * 1000.0, Share(bypass));
    }
};

} // namespace
} // namespace Quorvane

int main(int argc, char** argv)
{
    // The BENCHMARK lines have already registered their rows during static initialisation, before
    // main starts.
    Quorvane::DynamicsReporter reporter;
    return Quorvane::RunBenchmarksWithReporter(argc, argv, reporter);
}
