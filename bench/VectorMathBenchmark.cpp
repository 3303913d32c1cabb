// Four-lane math against the C library's scalar functions, over 1024 values.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "Engine/Context/Float4.h"
#include "Engine/Context/VectorMath.h"

namespace {

using namespace Quorvane;

// Must stay a multiple of four: RunVector loads and stores four values at a time, so any other
// count would run past the end of both vectors.
constexpr int kCount = 1024;

// Evenly spaced values that include `from` but stop one step short of `to`: from -20 to 20 the
// step is 40 / 1024 = 0.0390625 and the last value 19.9609375.
std::vector<float> Inputs(float from, float to)
{
    std::vector<float> values(kCount);
    for (int i = 0; i < kCount; ++i)
        values[i] = from + (to - from) * static_cast<float>(i) / kCount;
    return values;
}

// The function is a template argument, so the compiler knows the callee and can inline it, as it
// can the lambda in RunScalar.
template <Float4 (*Function)(Float4)>
void RunVector(benchmark::State& state, float from, float to)
{
    const std::vector<float> in = Inputs(from, to);
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; i += 4)
            Function(Float4::Load(&in[i])).Store(&out[i]);
        // Nothing reads `out`, so without these two calls the compiler could drop the stores and
        // the math with them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts single values rather than groups of four, which keeps the rate comparable with
    // RunScalar's.
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <class F>
void RunScalar(benchmark::State& state, float from, float to, F function)
{
    const std::vector<float> in = Inputs(from, to);
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            out[i] = function(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

constexpr float kHalfPi = 1.57079632679f;

void BM_VectorExp2(benchmark::State& state) { RunVector<VectorExp2>(state, -20.0f, 20.0f); }
void BM_LibmExp2f(benchmark::State& state) { RunScalar(state, -20.0f, 20.0f, [](float x) { return std::exp2(x); }); }
// The range starts above zero because the logarithm needs a positive argument.
void BM_VectorLog(benchmark::State& state) { RunVector<VectorLog>(state, 1e-3f, 1e3f); }
void BM_LibmLogf(benchmark::State& state) { RunScalar(state, 1e-3f, 1e3f, [](float x) { return std::log(x); }); }
void BM_VectorSine(benchmark::State& state) { RunVector<VectorSine>(state, -8.0f, 8.0f); }
void BM_LibmSinf(benchmark::State& state)
{
    // The factor turns -8 to 8 into -4 pi to 4 pi, four full turns; its multiplication is part of
    // the measured time.
    RunScalar(state, -8.0f, 8.0f, [](float x) { return std::sin(kHalfPi * x); });
}
void BM_VectorCosine(benchmark::State& state) { RunVector<VectorCosine>(state, -8.0f, 8.0f); }
void BM_LibmCosf(benchmark::State& state)
{
    RunScalar(state, -8.0f, 8.0f, [](float x) { return std::cos(kHalfPi * x); });
}

BENCHMARK(BM_VectorExp2);
BENCHMARK(BM_LibmExp2f);
BENCHMARK(BM_VectorLog);
BENCHMARK(BM_LibmLogf);
BENCHMARK(BM_VectorSine);
BENCHMARK(BM_LibmSinf);
BENCHMARK(BM_VectorCosine);
BENCHMARK(BM_LibmCosf);

} // namespace

BENCHMARK_MAIN();
