// The sub-rate side of the ZR-90, Dravnik and Vantrel models per voice
// vector and block: UpdateSubRateLanes (the common frequency, resonance, trim
// and level values with their modulations, then the model's values; the
// Dravnik's slew through its note memory) and StartVoiceLanes for one lane.
// The built-in modulations are Off and the vector has no owner, so no macro
// is read. Items are voice vectors.

#include <benchmark/benchmark.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/DravnikFilter.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"
#include "SubRate/Components/Filter/VantrelRev3Filter.h"
#include "SubRate/Components/Filter/ZR90HighPassFilter.h"
#include "SubRate/Components/Filter/ZR90LowPassFilter.h"

namespace {

using namespace Quorvane;

constexpr int kVectors = 16;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

template <class Model>
void Configure(Model& model)
{
    for (BuiltInModulation* modulation : {&model.GetKeyTrackModulation(), &model.GetLfoModulation(),
                                          static_cast<BuiltInModulation*>(&model.GetEgModulation())})
        modulation->GetSource().SetValue(Int(0), Object::DIRECT);
    model.GetFrequency().SetValue(Int(7200), Object::DIRECT);
    model.GetResonance().SetValue(Int(6000), Object::DIRECT);
}

template <class Model>
void BM_UpdateSubRateLanes(benchmark::State& state)
{
    Context context;
    Context::ScopedInstall install(&context);
    Model model(nullptr);
    Configure(model);
    SoundingVoiceVector vectors[kVectors];
    FilterSubRateStorage subRate[kVectors] = {};
    alignas(64) static unsigned char storage[kVectors][1024];
    FilterBaseAudioRateParams* blocks[kVectors];
    for (int v = 0; v < kVectors; ++v)
        blocks[v] = model.InitializeAudioRateParams(storage[v]);
    for (auto _ : state) {
        for (int v = 0; v < kVectors; ++v)
            model.UpdateSubRateLanes(vectors[v], subRate[v], *blocks[v], false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVectors);
}

template <class Model>
void BM_StartVoiceLane(benchmark::State& state)
{
    Context context;
    Context::ScopedInstall install(&context);
    Model model(nullptr);
    Configure(model);
    SoundingVoiceVector vector;
    FilterSubRateStorage subRate{};
    alignas(64) static unsigned char storage[1024];
    FilterBaseAudioRateParams* block = model.InitializeAudioRateParams(storage);
    const Float4 lane = FilterLanes::MaskFromBits(1u);
    for (auto _ : state) {
        model.StartVoiceLanes(vector, subRate, *block, lane);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, ZR90LowPassFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, ZR90HighPassFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, DravnikFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, VantrelRev3Filter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, ZR90LowPassFilter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, DravnikFilter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, VantrelRev3Filter);

} // namespace

BENCHMARK_MAIN();
