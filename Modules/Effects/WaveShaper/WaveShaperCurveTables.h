#pragma once

#include <array>

namespace Quorvane {

inline constexpr int kWaveShaperCurveCount = 60;
inline constexpr int kWaveShaperCurvePoints = 1025;

// The Wave Shaper's sixty transfer curves, in the order of "Wave Shaper
// Type": curve n sampled at x_k = (k - 512) / 512 for k = 0 .. 1024, every
// value within -1 .. 1, sample 1024 repeating sample 1023. Designed by
// tools/EffectTableWriter and committed as WaveShaperCurveTables.cpp (its
// output, never edited by hand). Constant; any thread reads them.
extern const float kWaveShaperCurves[kWaveShaperCurveCount][kWaveShaperCurvePoints];

// The curves by entry.
extern const std::array<const float*, kWaveShaperCurveCount> kWaveShaperCurveTable;

} // namespace Quorvane
