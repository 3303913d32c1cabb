#pragma once

#include "Engine/Context/Float4.h"
#include "SubRate/Components/Filter/FilterLanes.h"

namespace Quorvane {

// Conversions shared by the models' sub-rate sides. A frequency engine value
// is semitones (MIDI note numbers, 69 = 440 Hz) / 138; its range is
// -4 / 138 ... 1.
namespace FilterFrequencyUnits {

inline constexpr float kSemitonesPerUnit = 138.0f;
inline constexpr float kMinimum = -400.0f / 13800.0f;
inline constexpr float kMaximum = 1.0f;
inline constexpr float kFixedOne = 65536.0f;

inline Float4 ClampFrequency(Float4 frequency)
{
    return Min(Max(frequency, Float4(kMinimum)), Float4(kMaximum));
}

// `value` x 138 truncated to 16.16 fixed point, as a float (exact: every
// value of the range fits in 24 bits).
inline Float4 ToFixedSemitones(Float4 value)
{
    return Int4::Truncate(value * Float4(kSemitonesPerUnit * kFixedOne)).ToFloat();
}

// Lanes where a paired modulation, in 16.16 semitones, is not 0.
inline Float4 PairedMask(Float4 paired)
{
    return AndNot(FilterLanes::CompareEqual(ToFixedSemitones(paired), Float4(0.0f)), FilterLanes::AllLanes());
}

} // namespace FilterFrequencyUnits

} // namespace Quorvane
