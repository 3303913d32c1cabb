#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Context/Float4.h"
#include "Engine/Context/LaneMask.h"

namespace Quorvane {

// Lane helpers of the filter code. A lane mask is a Float4 whose lanes are
// all ones (selected) or all zeros; bit i of a lane-bit word is lane i.
// Nothing here allocates; usable on the audio path.
namespace FilterLanes {

inline Float4 MaskFromBits(std::uint32_t bits) { return LaneMaskFromBits(bits); }

inline Float4 AllLanes() { return MaskFromBits(0xFu); }

// Bit i set where lane i of `mask` has any bit set.
inline std::uint32_t MaskBits(Float4 mask) { return LaneMaskBits(mask); }

// All ones where a and b are equal (as floats; NaN lanes compare unequal
// only when they differ in order, which the callers never meet).
inline Float4 CompareEqual(Float4 a, Float4 b)
{
    return AndNot(Or(CompareLess(a, b), CompareLess(b, a)), AllLanes());
}

// `value` with lane `lane` replaced by `laneValue`. Slow; for set-up and
// lane copies, not for per-frame work.
inline Float4 WithLane(Float4 value, int lane, float laneValue)
{
    float lanes[4];
    value.Store(lanes);
    lanes[lane & 3] = laneValue;
    return Float4::Load(lanes);
}

// Lane `destinationLane` of `destination` set to lane `sourceLane` of
// `source`.
inline void CopyLane(Float4& destination, int destinationLane, Float4 source, int sourceLane)
{
    destination = WithLane(destination, destinationLane, source.GetLane(sourceLane));
}

// As CopyLane for a mask: the copied word is all ones when the source word
// has any bit set, else zero.
inline void CopyMaskLane(Float4& destination, int destinationLane, Float4 source, int sourceLane)
{
    const std::uint32_t set = (MaskBits(source) >> (sourceLane & 3)) & 1u;
    const std::uint32_t others = MaskBits(destination) & ~(1u << (destinationLane & 3));
    destination = MaskFromBits(others | (set << (destinationLane & 3)));
}

} // namespace FilterLanes

} // namespace Quorvane
