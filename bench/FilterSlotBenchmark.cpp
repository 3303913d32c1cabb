// The filter slot's sub-rate side per voice vector and block:
// DynamicFilter::UpdateSubRateLanes (record check, then the model's
// UpdateSubRateLanes) for a slot of each listed type, and the DSP holder's
// Sync on a block without a change, as the voice DSP calls it several times
// per block. The built-in modulations are Off and the vectors have no owner.
// Items are voice vectors.

#include <benchmark/benchmark.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/DynamicFilter.h"
#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterDspHolder.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"

namespace {

using namespace Quorvane;

constexpr int kVectors = 16;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

void Configure(DynamicFilter& slot, int type)
{
    slot.GetTypeParameter().SetValue(Int(type), Object::DIRECT);
    FilterBase& model = *slot.GetObject();
    for (BuiltInModulation* modulation : {&model.GetKeyTrackModulation(), &model.GetLfoModulation(),
                                          static_cast<BuiltInModulation*>(&model.GetEgModulation())})
        modulation->GetSource().SetValue(Int(0), Object::DIRECT);
    model.GetFrequency().SetValue(Int(7200), Object::DIRECT);
    if (model.HasResonance())
        model.GetResonance().SetValue(Int(6000), Object::DIRECT);
}

struct Vectors {
    SoundingVoiceVector vectors[kVectors];
    FilterSubRateStorage subRate[kVectors] = {};
    FilterAudioRateRecord records[kVectors];
};

void BM_SlotUpdateSubRateLanes(benchmark::State& state)
{
    Context context;
    Context::ScopedInstall install(&context);
    DynamicFilter slot;
    Configure(slot, static_cast<int>(state.range(0)));
    static Vectors vectors;
    for (int v = 0; v < kVectors; ++v)
        slot.UpdateSubRateLanes(vectors.vectors[v], vectors.subRate[v], vectors.records[v]);
    for (auto _ : state) {
        for (int v = 0; v < kVectors; ++v)
            slot.UpdateSubRateLanes(vectors.vectors[v], vectors.subRate[v], vectors.records[v]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVectors);
}
BENCHMARK(BM_SlotUpdateSubRateLanes)
    ->ArgName("type")
    ->Args({0})
    ->Args({1})
    ->Args({2})
    ->Args({3})
    ->Args({4})
    ->Args({5})
    ->Args({6})
    ->Args({7})
    ->Args({15});

void BM_HolderSyncUnchanged(benchmark::State& state)
{
    Context context;
    Context::ScopedInstall install(&context);
    DynamicFilter slot;
    Configure(slot, 4);
    static Vectors vectors;
    static FilterDspHolder holders[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        slot.UpdateSubRateLanes(vectors.vectors[v], vectors.subRate[v], vectors.records[v]);
        holders[v].Sync(vectors.records[v]);
    }
    for (auto _ : state) {
        for (int v = 0; v < kVectors; ++v)
            benchmark::DoNotOptimize(holders[v].Sync(vectors.records[v]));
    }
    state.SetItemsProcessed(state.iterations() * kVectors);
}
BENCHMARK(BM_HolderSyncUnchanged);

} // namespace

BENCHMARK_MAIN();
