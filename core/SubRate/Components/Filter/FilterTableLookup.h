#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Context/Float4.h"

namespace Quorvane {

// Per-lane linear interpolation in a fixed table of `size` entries (at least
// 2) at `position`, which the caller keeps within 0 ... size - 1. The last
// entry is reached with the fraction 1 from the entry before it, so a
// position of exactly size - 1 never reads past the table. Gathers four pairs
// of entries; no allocation, usable on the audio path.
inline Float4 InterpolateTable(const float* table, int size, Float4 position);

// One interpolation position, split into entry indices and fractions once
// and then applied to several tables of the same size.
struct TablePosition {
    std::int32_t index[4];
    Float4 fraction;

    // `position` within 0 ... size - 1, as for InterpolateTable.
    TablePosition(int size, Float4 position)
    {
        const Int4 truncated = Int4::Truncate(position);
        float indexBits[4];
        truncated.AsFloat4().Store(indexBits);
        std::memcpy(index, indexBits, sizeof index);
        float base[4];
        for (int lane = 0; lane < 4; ++lane) {
            std::int32_t i = index[lane];
            i = i < 0 ? 0 : (i > size - 2 ? size - 2 : i);
            index[lane] = i;
            base[lane] = static_cast<float>(i);
        }
        fraction = position - Float4::Load(base);
    }

    Float4 Interpolate(const float* table) const
    {
        const Float4 low(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
        const Float4 high(table[index[0] + 1], table[index[1] + 1], table[index[2] + 1], table[index[3] + 1]);
        return low + fraction * (high - low);
    }
};

inline Float4 InterpolateTable(const float* table, int size, Float4 position)
{
    return TablePosition(size, position).Interpolate(table);
}

} // namespace Quorvane
