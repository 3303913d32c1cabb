// The sub-rate side of every filter model per voice vector and block:
// UpdateSubRateLanes (the common frequency, resonance, trim and level values
// with their modulations, then the model's coefficients; the Dravnik's slew
// through its note memory) and StartVoiceLanes for one lane. The built-in
// modulations are Off and the vector has no owner, so no macro is read.
// Items are voice vectors.

#include <type_traits>

#include <benchmark/benchmark.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "SubRate/Components/Filter/DravnikFilter.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterSubRateStorage.h"
#include "SubRate/Components/Filter/FourPoleLowPassFilter.h"
#include "SubRate/Components/Filter/ResonantFilterModels.h"
#include "SubRate/Components/Filter/TwoPoleLowPassFilter.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilter.h"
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
    // A braced list in a range-for needs elements of one type, hence the cast of the EG modulation
    // to the base the other two pointers already have.
    for (BuiltInModulation* modulation : {&model.GetKeyTrackModulation(), &model.GetLfoModulation(),
                                          static_cast<BuiltInModulation*>(&model.GetEgModulation())})
        modulation->GetSource().SetValue(Int(0), Object::DIRECT);
    model.GetFrequency().SetValue(Int(7200), Object::DIRECT);
    if (model.HasResonance())
        model.GetResonance().SetValue(Int(6000), Object::DIRECT);
}

template <class Model>
void BM_UpdateSubRateLanes(benchmark::State& state)
{
    Context context;
    // Declared ahead of the model, so the context is installed while the model is constructed, and
    // reverse destruction removes it only after the model is gone.
    Context::ScopedInstall install(&context);
    Model model(nullptr);
    Configure(model);
    // The branch is discarded at compile time for the other models, so they need not have mode
    // groups or a crossfade.
    if constexpr (std::is_same_v<Model, TwoPoleMultiFilter>) {
        model.GetModeGroup(0).mode.SetValue(Int(21), Object::DIRECT);  // manual levels: the dearest weights
        model.GetCrossfade().SetValue(Int(400), Object::DIRECT);
    }
    SoundingVoiceVector vectors[kVectors];
    FilterSubRateStorage subRate[kVectors] = {};
    // InitializeAudioRateParams gets a pointer and no size, so a model's parameter block has to
    // fit in 1024 bytes. As 1024 is 16 times 64, each row keeps the 64-byte alignment. Being
    // static in a template, the buffer exists once per model type.
    alignas(64) static unsigned char storage[kVectors][1024];
    FilterBaseAudioRateParams* blocks[kVectors];
    for (int v = 0; v < kVectors; ++v)
        blocks[v] = model.InitializeAudioRateParams(storage[v]);
    // One pass walks 16 separate sets of state, and what a pass writes is still there for the next
    // one.
    for (auto _ : state) {
        for (int v = 0; v < kVectors; ++v)
            model.UpdateSubRateLanes(vectors[v], subRate[v], *blocks[v], false);
        // Makes the compiler treat the written blocks as observed, so the stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // 1000 iterations count as 16000 items, which keeps the item rate per vector.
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
    // The same lane is started over and over, so from the second pass on a start finds the state
    // the previous one left.
    for (auto _ : state) {
        model.StartVoiceLanes(vector, subRate, *block, lane);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, TwoPoleLowPassFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, FourPoleLowPassFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, LowPass2PoleFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, LowPass4PoleFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, TwoPoleMultiFilter);
// Voice starts are registered for six of the nine models.
BENCHMARK_TEMPLATE(BM_StartVoiceLane, FourPoleLowPassFilter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, LowPass4PoleFilter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, TwoPoleMultiFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, ZR90LowPassFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, ZR90HighPassFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, DravnikFilter);
BENCHMARK_TEMPLATE(BM_UpdateSubRateLanes, VantrelRev3Filter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, ZR90LowPassFilter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, DravnikFilter);
BENCHMARK_TEMPLATE(BM_StartVoiceLane, VantrelRev3Filter);

} // namespace

BENCHMARK_MAIN();
