#pragma once

// The effect benchmarks' reference: one stereo direct-form-I biquad section
// over an interleaved 64-frame block, state and coefficients in single
// precision.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "Engine/AudioBlock.h"

namespace Quorvane {

struct BiquadCoefficients {
    float b0, b1, b2, a1, a2;
};

// A peaking boost at 1 kHz.
constexpr BiquadCoefficients kPeakingBoostCoefficients = {1.0412f, -1.9578f, 0.9240f, 1.9578f, -0.9652f};

inline void RunStereoBiquadReference(benchmark::State& state, const std::vector<float>& input,
                                     const BiquadCoefficients& k)
{
    alignas(64) float output[AudioBlock::kSamples];
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (auto _ : state) {
        for (int frame = 0; frame < AudioBlock::kSamples / 2; ++frame) {
            for (int c = 0; c < 2; ++c) {
                const float x = input[static_cast<std::size_t>(2 * frame + c)];
                const float y = k.b0 * x + k.b1 * x1[c] + k.b2 * x2[c] + k.a1 * y1[c] + k.a2 * y2[c];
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

} // namespace Quorvane
