#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The step lengths in ticks of the eight resolutions ("1/32 triplet" to
// "1/4"), shared by every arpeggiator engine: rebuilt from the clock's ticks
// per quarter note P whenever an engine is started, stopped or given its
// resolution. The odd entries are P/8, P/4, P/2 and P; each triplet entry
// is two thirds of the entry above it. Until first rebuilt it holds the
// lengths for P = 480.
class ArpStepLengths {
public:
    static constexpr int kCount = 8;

    static void Build(int ticksPerQuarterNote);
    // The entry of `index`, limited to 0 to 7.
    static std::int32_t Get(int index);
    static const std::array<std::uint16_t, kCount>& GetTable() { return sTable; }

private:
    static std::array<std::uint16_t, kCount> sTable;
};

} // namespace Quorvane
