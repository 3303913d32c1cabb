#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Context/Float4.h"

namespace Quorvane::Bench {

// Deterministic white noise in [-amplitude, amplitude) on every lane, the
// input of the filter benchmarks (the same sequence every run).
inline std::vector<Float4> FilterBenchmarkNoise(std::size_t count, float amplitude)
{
    std::vector<Float4> noise(count);
    std::uint32_t x = 12345u;
    for (Float4& value : noise) {
        float lanes[4];
        for (float& lane : lanes) {
            x = 196314165u * x + 907633515u;
            lane = amplitude * static_cast<float>(static_cast<std::int32_t>(x)) / 2147483648.0f;
        }
        value = Float4::Load(lanes);
    }
    return noise;
}

} // namespace Quorvane::Bench
