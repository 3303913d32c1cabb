#pragma once

#include <array>

namespace Quorvane {

// The 16-tap symmetric interpolation filter of the two-times oversampling of
// the dynamics effects, for a zero-stuffed stream (the taps sum to about 2).
// Each tap is stored twice side by side, one per stereo lane:
// kTaps[2i] = kTaps[2i + 1] = h[i], and h[i] = h[15 - i].
namespace OversamplingInterpolationTable {

inline constexpr int kTapCount = 16;
inline constexpr int kLaneCount = 2;

// The taps h[0] .. h[15] once each.
const std::array<float, kTapCount>& GetTaps();
// The taps in their two-lane layout, filled during static initialisation.
const std::array<float, kTapCount * kLaneCount>& GetLaneTaps();

} // namespace OversamplingInterpolationTable

} // namespace Quorvane
