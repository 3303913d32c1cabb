#pragma once

#include <array>

namespace Quorvane {

// The velocity gain curve shared by the voice amplifier and the
// "Exp.Velocity" source: 129 entries indexed by a velocity position 0..128,
// close to (v / 127)^3 with a floor: entries 0..2 are 0.003662165, 32 is
// 0.020157168, 64 is 0.13264668, 100 is 0.4915999, 127 and 128 are 1.0,
// rising steadily in between (a monotone cubic through the given points).
// Built at static initialisation; constant, read from any thread.
class VelocityGainTable {
public:
    static constexpr int kEntryCount = 129;

    // The entry at `index`, clamped to 0..128.
    static float Get(int index);
    static const std::array<float, kEntryCount>& GetEntries();
};

} // namespace Quorvane
