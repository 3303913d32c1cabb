#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The time factors of the LFO's random waveforms that change their cycle
// length: entry i is 8192 × 2^((i − 64) / 32) as an integer (to within 1),
// so the factor (entry / 8192) runs from 0.25 through 1.0 (i = 64) to about
// 3.914 in steps of 1/32 octave. A cycle drawn with entry i lasts the
// nominal cycle divided by the factor. Constant data.
inline constexpr int kLfoRandomTimeFactorCount = 128;
inline constexpr int kLfoRandomTimeFactorOne = 8192;
inline constexpr std::array<std::uint16_t, kLfoRandomTimeFactorCount> kLfoRandomTimeFactors = {
    2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543, 2599,  // 0..11
    2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228, 3298, 3371,  // 12..23
    3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008, 4096, 4186, 4277, 4371,  // 24..35
    4467, 4565, 4664, 4767, 4871, 4978, 5087, 5198, 5312, 5428, 5547, 5668,  // 36..47
    5793, 5919, 6049, 6182, 6317, 6455, 6597, 6741, 6889, 7039, 7194, 7351,  // 48..59
    7512, 7677, 7845, 8016, 8192, 8371, 8555, 8742, 8933, 9129, 9329, 9533,  // 60..71
    9742, 9955, 10173, 10396, 10624, 10856, 11094, 11337, 11585, 11839, 12098, 12363,  // 72..83
    12634, 12910, 13193, 13482, 13777, 14079, 14387, 14702, 15024, 15353, 15689, 16033,  // 84..95
    16384, 16743, 17109, 17484, 17867, 18258, 18658, 19066, 19484, 19911, 20347, 20792,  // 96..107
    21247, 21713, 22188, 22674, 23170, 23678, 24196, 24726, 25268, 25821, 26386, 26964,  // 108..119
    27554, 28158, 28774, 29405, 30048, 30706, 31379, 32065,  // 120..127
};

// The entry a 32-bit random state selects: its top seven bits.
constexpr std::int32_t LfoRandomTimeFactorOf(std::uint32_t state)
{
    return kLfoRandomTimeFactors[state >> 25];
}

} // namespace Quorvane
