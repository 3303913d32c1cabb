#pragma once

#include <array>
#include <cstdint>

namespace Quorvane {

// The shapes of envelope segments: eleven curves, indexed by the curve value
// 0 to 10, each 1025 points over a segment plus a guard point for the
// interpolation at its end. Point i of curve c is
// (1 - e^(-k i / 1024)) / (1 - e^(-k)), with k = ln 1.5 for curve 0 and
// c ln 2 for the others: every curve rises from 0 to 1 and is fastest at the
// start; curve 0 is nearly straight (0.5505 at mid-segment).
//
// Constant data built when the program is compiled; any thread reads it.
struct EGCurveTable {
    static constexpr int kCurveCount = 11;
    static constexpr int kPointCount = 1026;
    // A segment's phase runs from 0 to kPhaseEnd (2^31): the top ten bits
    // below bit 31 pick the point, the 21 bits below them interpolate.
    static constexpr std::uint32_t kPhaseEnd = 0x80000000u;

    // The curve's value at `phase` (0 .. 2^31); `curve` 0 .. 10.
    static float Evaluate(int curve, std::uint32_t phase)
    {
        const std::array<float, kPointCount>& points = kPoints[static_cast<unsigned>(curve) % kCurveCount];
        const std::uint32_t index = (phase >> 21) < 1024u ? phase >> 21 : 1024u;
        const float fraction = static_cast<float>(phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
        const float a = points[index];
        return a + fraction * (points[index + 1] - a);
    }

    static const std::array<std::array<float, kPointCount>, kCurveCount> kPoints;
};

} // namespace Quorvane
