#pragma once

#include <cstdint>

namespace Quorvane {

// The reflection patterns of the Early Reflections: the tap positions (in
// units of "ER Time" / 32768) and the eight gain patterns (in units of
// 1 / 32768), indexed by the type code: 0..3 "Sharp", "Loose", "Modulated",
// "Reverse" with 16 taps, 4..7 the same types with 32 taps. The 16-tap
// positions are every second 32-tap position; their gain patterns are tables
// of their own (close to, but not exactly, every second 32-tap gain) padded
// with zeros for taps 16..31.
namespace EarlyReflectionsGainPatterns {

inline constexpr int kTapCount = 32;
inline constexpr int kLowDensityTapCount = 16;
inline constexpr int kPatternCount = 8;

inline constexpr std::int16_t kHighDensityPositions[kTapCount] = {
    665,   1300,  1930,  2614,  3178,  3866,  4685,  5429,  6507,  7746,  9053,  10410, 11858, 13323, 14644, 16010,
    17334, 18838, 20181, 21430, 22980, 24218, 25470, 26682, 27790, 28914, 29864, 30513, 31100, 31729, 32296, 32767,
};

inline constexpr std::int16_t kLowDensityPositions[kLowDensityTapCount] = {
    1300, 2614, 3866, 5429, 7746, 10410, 13323, 16010, 18838, 21430, 24218, 26682, 28914, 30513, 31729, 32767,
};

inline constexpr std::int16_t kGains[kPatternCount][kTapCount] = {
    // 0: "Sharp", 16 taps.
    {29268, 29268, 29268, -29427, 29427, -29586, -29586, 29586, -29745, 29745, -29745, 30222, -30222, -30541, -31336,
     -32767},
    // 1: "Loose", 16 taps.
    {23010, 28539, 31304, -32442, 32767, -32767, -32767, 31954, -30816, -28865, -26751, 23498, 19107, 12440, -8690,
     -4511},
    // 2: "Modulated", 16 taps.
    {32767, -31654, -28950, 24655, -19724, 15111, -12884, 12089, -12407, -14157, 17815, 24019, 28632, 31336, 32449,
     32608},
    // 3: "Reverse", 16 taps.
    {1066, 1981, 3048, -4419, 6248, -8230, -10668, 14021, -18289, 23775, 29110, 31851, -32735, -32767, -32005,
     -26671},
    // 4: "Sharp", 32 taps.
    {29268,  29268,  -29268, 29268, 29268, 29268,  29427,  -29427, 29427,  29427, -29427,
     -29586, 29586,  -29586, 29586, 29586, -29586, -29745, 29745,  29745,  -29745, 29745,
     -30063, 30222,  30222,  -30222, 30381, -30541, 30859,  -31336, -31972, -32767},
    // 5: "Loose", 32 taps.
    {17644,  23010,  -26100, 28539, 30328,  31304,  31954,  -32442, 32767,  32767,  -32767,
     -32767, 32767,  -32767, -32442, 31954, 31629,  -30816, 30003,  -28865, 27726,  -26751,
     -25124, 23498,  21384,  19107,  13578, 12440,  10976,  -8690,  -6571,  -4285},
    // 6: "Modulated", 32 taps.
    {32767,  32764,  -32290, -31654, 30381,  -28950, 27200,  24655,  22428, -19724, -17338,
     15111,  13679,  -12884, 12248,  12089,  -12089, -12407, 12884,  -14157, 15906, 17815,
     20201,  24019,  26246,  28632,  -30381, 31336,  32131,  32449,  32767,  32608},
    // 7: "Reverse", 32 taps.
    {609,    1066,   -1524,  1981,  2438,   3048,   3657,   -4419,  5181,   6248,  -7315,
     -8230,  9296,   -10668, 12192, 14021,  16155,  -18289, 20727,  23775,  -26976, 29110,
     -30634, 31853,  32615,  -32735, 32767, -32767, 32735,  -32005, -29719, -26671},
};

} // namespace EarlyReflectionsGainPatterns

} // namespace Quorvane
