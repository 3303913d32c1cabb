#pragma once

#include <array>

#include "SubRate/Components/Filter/FilterConstexprMath.h"

namespace Quorvane {

// The cutoff table of the state-variable sections, 48000 Hz, constant data
// built at compile time: entry i belongs to note 0.24 i - 96 (50 entries
// per octave, notes -96 .. 144) and holds the section's exact frequency
// coefficient 2 sin(pi f / 48000) divided by 1.84 (the limit of the
// damping compensation at low cutoffs), capped at 1.0: from entry 955 on,
// where the formula first reaches 1.0, every entry is exactly 1.0.
namespace MultiModeFilterCutoffTable {

inline constexpr int kSize = 1001;
inline constexpr int kFirstCappedIndex = 955;

constexpr double EntryFrequency(int index)
{
    return 440.0 * FilterConstexprMath::Exp2((0.24 * index - 165.0) / 12.0);
}

constexpr std::array<float, kSize> Build()
{
    std::array<float, kSize> table{};
    for (int i = 0; i < kSize; ++i) {
        const double value =
            2.0 * FilterConstexprMath::Sine(FilterConstexprMath::kPi * EntryFrequency(i) / 48000.0) / 1.84;
        table[i] = i >= kFirstCappedIndex ? 1.0f : static_cast<float>(value);
    }
    return table;
}

inline constexpr std::array<float, kSize> kTable = Build();

} // namespace MultiModeFilterCutoffTable

} // namespace Quorvane
