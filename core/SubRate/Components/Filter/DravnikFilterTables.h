#pragma once

#include <array>

namespace Quorvane {

// The fixed tables of the Dravnik filter, built once before main and only
// read afterwards.
struct DravnikFilterTables {
    static constexpr int kCoefficientEntries = 130;
    static constexpr int kSaturationEntries = 2001;

    // By cutoff note - 8 (0 ... 128; entry 129 repeats entry 128): the
    // one-pole stage coefficient a (the ZR-90 low-pass pre-filter table) and
    // the feedback all-pass coefficient b.
    std::array<float, kCoefficientEntries> stageCoefficient;
    std::array<float, kCoefficientEntries> allPassCoefficient;
    // tanh(4 v) / (4 v) at v = i / 2000 (entry 0 is 1).
    std::array<float, kSaturationEntries> saturation;
    // The saturation's interpolation segments, two floats each: at 2 i entry
    // i and at 2 i + 1 the step to entry i + 1 (i = 0 ... 1999), and at 4000
    // the value that the last segment reaches with fraction 1, with step 0.
    // One 8-byte load fetches a whole segment, and an index of 2000 needs no
    // clamp.
    std::array<float, 2 * kSaturationEntries> saturationSegments;

    static const DravnikFilterTables& Get();
    // Builds a fresh set (start-up and tests only).
    static DravnikFilterTables Build();
};

} // namespace Quorvane
