#pragma once

#include "SubRate/Components/EQ/FilterCoefficients.h"

namespace Quorvane {

// The low and high shelving bands whose corner is a choice between two fixed
// designs ("Two Algorithm LEQ Type" / "Two Algorithm HEQ Type"): type 0 is
// the all-pass shelf ("Low" at 500 Hz, "High" at 1500 Hz), any other type
// the prewarped shelf ("Mid-Low" at 500 Hz, "Mid-High" at 1500 Hz). A band's
// result is the b0, b1, a1 of a first-order section; its fourth value is not
// used.
namespace TwoAlgorithmEQ {

// The designs' constants, computed once at start-up at 48 kHz.
struct Constants {
    float highAllpass = 0.0f;  // FirstOrderAllpassCoefficient(1500)
    float highPrewarp = 0.0f;  // ShelfPrewarpCot(1500)
    float lowAllpass = 0.0f;   // FirstOrderAllpassCoefficient(500)
    float lowPrewarp = 0.0f;   // ShelfPrewarpTan(500)
};

inline constexpr float kHighCornerHertz = 1500.0f;
inline constexpr float kLowCornerHertz = 500.0f;
// The callers' gain: exp(v * kGainPerTenthDecibel) = 10^(dB/20) for v in
// tenths of a decibel.
inline constexpr float kGainPerTenthDecibel = 0.011512927f;

const Constants& GetConstants();

FirstOrderCoefficients HighBand(int type, float gain);
FirstOrderCoefficients LowBand(int type, float gain);

// exp(tenthsOfDecibel * kGainPerTenthDecibel).
float GainFromTenthsOfDecibel(float tenthsOfDecibel);

} // namespace TwoAlgorithmEQ

} // namespace Quorvane
