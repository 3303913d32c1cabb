// The reverbs and the multiband delay (Early Reflections, Umbrel, Multiband
// Mod. Delay) per 64-frame block:
// each unit's Process through a real effect slot brought to On, at its
// default and at its costliest settings, its block computation (the
// sub-rate side's ComputeBlock), and, in the same run, the bypass algorithm
// through the same kind of slot (the runner's own cost) and one stereo
// direct-form-I biquad section over the same block as the reference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Modules/Effects/EarlyReflections/EffectAlgorithmEarlyReflections.h"
#include "Modules/Effects/MultibandModDelay/EffectAlgorithmMultibandModDelay.h"
#include "Modules/Effects/Umbrel/EffectAlgorithmUmbrel.h"
#include "Storage/Object.h"
#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectBase.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotState.h"
#include "BlockShareSummaryReporter.h"

namespace Quorvane {
namespace {

constexpr double kBlockMicroseconds = 1333.333;

using Settings = std::vector<std::pair<const char*, std::int32_t>>;

std::vector<float> NoiseBlock()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(AudioBlock::kSamples);
    for (float& sample : block)
        sample = noise(random);
    return block;
}

// One unit in a slot of its own: the algorithm registered after the bypass
// one, its effect object created through it, the control block computed by
// the effect and the fader run until On.
class UnitSlot {
public:
    explicit UnitSlot(std::unique_ptr<EffectAlgorithmBase> algorithm, const Settings& settings)
    {
        const EffectAlgorithmBase* registered = algorithm.get();
        if (registered != nullptr) {
            mAlgorithms.Register(std::move(algorithm), false);
            EffectCreationRecord record;
            mEffect = registered->CreateEffect(record);
            for (const auto& [path, value] : settings) {
                if (Object* object = mEffect->FindObjectByPath(path))
                    object->SetValue(ParameterValue(value), Object::DIRECT);
            }
        }
        mFader = std::make_unique<EffectSlotFader>(0, mAlgorithms);
        mBlock = std::make_unique<EffectSlotBlock>();
        mBlock->header.soundingIndex = 0;
        if (mEffect == nullptr) {
            mBlock->SetAlgorithm(mAlgorithms.GetAlgorithm(0));
            mBlock->header.enabled = true;
            ++mBlock->header.generation;
        }
        ComputeBlock();
        mFader->StartUse(*mBlock);
        mInput = NoiseBlock();
        for (int blocks = 0; blocks < 2000 && &mFader->GetState() != &kEffectSlotStateOn; ++blocks)
            Process();
    }

    bool IsOn() const { return &mFader->GetState() == &kEffectSlotStateOn && mFader->GetDsp() != nullptr; }
    void ComputeBlock()
    {
        if (mEffect != nullptr)
            mEffect->ComputeBlock(nullptr, *mBlock, *mFader, true);
        else
            ++mBlock->header.stamp;
    }
    void Process() { mFader->ProcessBlock(*mBlock, mInput.data(), mOutput); }
    const float* GetOutput() const { return mOutput; }

private:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    EffectAlgorithmManager mAlgorithms;
    std::unique_ptr<EffectBase> mEffect;
    std::unique_ptr<EffectSlotFader> mFader;
    std::unique_ptr<EffectSlotBlock> mBlock;
    std::vector<float> mInput;
    alignas(64) float mOutput[AudioBlock::kSamples];
};

template <class Algorithm>
void RunProcess(benchmark::State& state, const Settings& settings)
{
    UnitSlot slot(std::make_unique<Algorithm>(), settings);
    if (!slot.IsOn()) {
        state.SkipWithError("the slot did not reach On");
        return;
    }
    for (auto _ : state) {
        slot.ComputeBlock();
        slot.Process();
        benchmark::DoNotOptimize(slot.GetOutput());
        benchmark::ClobberMemory();
    }
}

template <class Algorithm>
void RunBlockComputation(benchmark::State& state, const Settings& settings)
{
    UnitSlot slot(std::make_unique<Algorithm>(), settings);
    for (auto _ : state) {
        slot.ComputeBlock();
        benchmark::ClobberMemory();
    }
}

// ----- The runner's own cost and the reference. -----

void BM_BypassSlot(benchmark::State& state)
{
    UnitSlot slot(nullptr, {});
    if (!slot.IsOn()) {
        state.SkipWithError("the slot did not reach On");
        return;
    }
    for (auto _ : state) {
        slot.ComputeBlock();
        slot.Process();
        benchmark::DoNotOptimize(slot.GetOutput());
        benchmark::ClobberMemory();
    }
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

void BM_EarlyReflectionsProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmEarlyReflections>(state, {});
}
BENCHMARK(BM_EarlyReflectionsProcessDefault);
void BM_EarlyReflectionsProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmEarlyReflections>(state, kEarlyReflectionsCostliest);
}
BENCHMARK(BM_EarlyReflectionsProcessCostliest);
void BM_EarlyReflectionsBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmEarlyReflections>(state, kEarlyReflectionsCostliest);
}
BENCHMARK(BM_EarlyReflectionsBlockComputation);

// ----- Umbrel. -----

void BM_UmbrelProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmUmbrel>(state, {});
}
BENCHMARK(BM_UmbrelProcessDefault);
void BM_UmbrelProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmUmbrel>(state, kUmbrelCostliest);
}
BENCHMARK(BM_UmbrelProcessCostliest);
void BM_UmbrelBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmUmbrel>(state, kUmbrelCostliest);
}
BENCHMARK(BM_UmbrelBlockComputation);

// ----- Multiband Mod. Delay. -----

void BM_MultibandModDelayProcessDefault(benchmark::State& state)
{
    RunProcess<EffectAlgorithmMultibandModDelay>(state, {});
}
BENCHMARK(BM_MultibandModDelayProcessDefault);
void BM_MultibandModDelayProcessCostliest(benchmark::State& state)
{
    RunProcess<EffectAlgorithmMultibandModDelay>(state, kMultibandModDelayCostliest);
}
BENCHMARK(BM_MultibandModDelayProcessCostliest);
void BM_MultibandModDelayBlockComputation(benchmark::State& state)
{
    RunBlockComputation<EffectAlgorithmMultibandModDelay>(state, kMultibandModDelayCostliest);
}
BENCHMARK(BM_MultibandModDelayBlockComputation);

class ReverbReporter : public BlockShareSummaryReporter {
public:
    ReverbReporter() : BlockShareSummaryReporter(kBlockMicroseconds) {}

    void PrintRatios() override
    {
        const double bypass = Get("BM_BypassSlot");
        const double biquad = Get("BM_StereoBiquadReference");
        const char* rows[][3] = {
            {"Early Reflections", "BM_EarlyReflectionsProcessDefault", "BM_EarlyReflectionsProcessCostliest"},
            {"Umbrel", "BM_UmbrelProcessDefault", "BM_UmbrelProcessCostliest"},
            {"Multiband Mod. Delay", "BM_MultibandModDelayProcessDefault", "BM_MultibandModDelayProcessCostliest"},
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
    Quorvane::ReverbReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
