#pragma once

namespace Quorvane {

// First-order and second-order coefficient designs at the fixed sample rate
// of 48000 Hz, shared by the three-band EQ and the effects. Single-precision
// throughout; frequencies in Hz, gains as linear amplitude factors.
//
// Sign convention of the sections that run them: a first-order section
// computes y = b0*x + b1*x[n-1] + a1*y[n-1], a second-order section
// y = b0*x + b1*x[n-1] + b2*x[n-2] + a1*y[n-1] + a2*y[n-2]. The feedback
// coefficients are added, so they carry the sign a textbook denominator
// would subtract.

// A first-order section and the design's fourth value: 1 for every boost,
// the normalisation (below 1) for every cut; callers of the shelves of the
// two-algorithm EQ ignore it.
struct FirstOrderCoefficients {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float n = 1.0f;
};

// A second-order section; the default passes the signal unchanged.
struct SecondOrderCoefficients {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// The prewarped pair of a peaking band: t = tan(w0 / (2Q)), c = cos(w0).
struct PeakingBandPrewarpValues {
    float t = 0.0f;
    float c = 1.0f;
};

// The angle 2*pi*f/48000 per hertz, as single precision.
inline constexpr float kRadiansPerHertz = 0.00013089970f;
// Half of it, pi*f/48000 per hertz.
inline constexpr float kHalfRadiansPerHertz = 6.544985e-05f;
// Above this half-bandwidth angle the tangent is held at kPeakingTanLimit,
// so a very wide band never reaches the pole of tan.
inline constexpr float kPeakingAngleLimit = 1.4922565f;
inline constexpr float kPeakingTanLimit = 12.706206f;

PeakingBandPrewarpValues PeakingBandPrewarp(float frequency, float q);
SecondOrderCoefficients PeakingBandCoefficients(PeakingBandPrewarpValues prewarp, float gain);

// tan(pi*f/48000), the prewarp of the low shelf.
float ShelfPrewarpTan(float frequency);
// tan(pi/2 - pi*f/48000), the prewarp of the high shelf.
float ShelfPrewarpCot(float frequency);

// `prewarp` from ShelfPrewarpTan.
FirstOrderCoefficients LowShelfCoefficients(float prewarp, float gain);
// `prewarp` from ShelfPrewarpCot.
FirstOrderCoefficients HighShelfCoefficients(float prewarp, float gain);

// p = (sin w - 1) / cos w with w = 2*pi*f/48000: the coefficient of a
// first-order all-pass whose phase turns through -90 degrees at f.
float FirstOrderAllpassCoefficient(float frequency);

// A shelf built on the first-order all-pass of coefficient `allpass`: with
// `lowShelf` the gain applies below the corner and the highs pass at unity,
// otherwise the gain applies above it and the lows pass. The fourth value
// is the design's denominator e.
FirstOrderCoefficients AllpassShelfCoefficients(float allpass, bool lowShelf, float gain);

} // namespace Quorvane
