#pragma once

// One effect unit run per 64-frame block through a real effect slot of its
// own, for the effect benchmarks: the slot brought to On at the given
// settings, Process rows that also count time-stamp-counter ticks per
// block, the unit's block computation alone, and the bypass algorithm
// through the same kind of slot (the runner's own cost).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "Engine/AudioBlock.h"
#include "Engine/Context/Context.h"
#include "Storage/Object.h"
#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectBase.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Fx/EffectSlotState.h"

namespace Quorvane {

// One 64-frame block at 48 kHz.
constexpr double kBlockMicroseconds = 1333.333;

using Settings = std::vector<std::pair<const char*, std::int32_t>>;

inline std::uint64_t ReadTicks()
{
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

inline std::vector<float> NoiseBlock()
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

inline void RunSlot(benchmark::State& state, UnitSlot& slot)
{
    if (!slot.IsOn()) {
        state.SkipWithError("the slot did not reach On");
        return;
    }
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        const std::uint64_t start = ReadTicks();
        slot.ComputeBlock();
        slot.Process();
        ticks += ReadTicks() - start;
        benchmark::DoNotOptimize(slot.GetOutput());
        benchmark::ClobberMemory();
    }
    state.counters["ticks/block"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
}

template <class Algorithm>
void RunProcess(benchmark::State& state, const Settings& settings)
{
    UnitSlot slot(std::make_unique<Algorithm>(), settings);
    RunSlot(state, slot);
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

// The bypass algorithm through the same kind of slot: the runner's own cost.
inline void BM_BypassSlot(benchmark::State& state)
{
    UnitSlot slot(nullptr, {});
    RunSlot(state, slot);
}

} // namespace Quorvane

// The three rows of one unit: BM_<Name>ProcessDefault and
// BM_<Name>ProcessCostliest (Process at the default and at the costliest
// settings) and BM_<Name>BlockComputation (at the costliest settings).
#define QUORVANE_EFFECT_UNIT_BENCHMARKS(Name, Algorithm, costliest)                                                  \
    void BM_##Name##ProcessDefault(benchmark::State& state) { RunProcess<Algorithm>(state, {}); }                    \
    BENCHMARK(BM_##Name##ProcessDefault);                                                                            \
    void BM_##Name##ProcessCostliest(benchmark::State& state) { RunProcess<Algorithm>(state, costliest); }           \
    BENCHMARK(BM_##Name##ProcessCostliest);                                                                          \
    void BM_##Name##BlockComputation(benchmark::State& state) { RunBlockComputation<Algorithm>(state, costliest); }  \
    BENCHMARK(BM_##Name##BlockComputation)
