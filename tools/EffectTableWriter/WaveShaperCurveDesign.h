#pragma once

#include <array>
#include <string>
#include <vector>

namespace Quorvane::EffectTables {

inline constexpr int kWaveShaperCurveCount = 60;
inline constexpr int kWaveShaperCurvePoints = 1025;

using WaveShaperCurvePoints = std::array<float, kWaveShaperCurvePoints>;

// The Wave Shaper's sixty transfer curves, in the order of its curve list,
// each sampled at x_k = (k - 512) / 512 for k = 0 .. 1024 with sample 1024
// repeating sample 1023, every value within -1 .. 1.
//
// The design rules (one per curve, WaveShaperCurveDesign.cpp):
//   - the curves with reference rows ("Sine", "Frequency 8", "Rezzo") are the
//     natural cubic spline through their rows at k = 0, 64, .., 960 and
//     1023 (the row's value at k = 1024, which repeats 1023), the row values
//     kept exactly;
//   - the exact forms: "Ws Bass" max(0, x), "Integers" min(0, x), "Double
//     Sine" 0.9154663 sin(2 pi x);
//   - ripples and folds: x plus odd terms a sin(n pi x) and even terms
//     b sin^2(n pi x), all zero at x = 0 and at the ends, so that the curve
//     passes through (0, 0) and maps -1 to -1 and +1 to +1; folds
//     (2 / pi) asin(sin(k pi x / 2)) with k = 1 mod 4; saturations
//     tanh(g x) / tanh(g); smoothed stairs of n steps; powers and a
//     parabola; each limited to -1 .. 1.
std::vector<WaveShaperCurvePoints> DesignWaveShaperCurves();

// The curve names of the list, "Sine" .. "Wurly".
const char* GetWaveShaperCurveName(int entry);

// The C++ source of the committed table file
// (Modules/Effects/WaveShaper/WaveShaperCurveTables.cpp).
std::string WriteWaveShaperCurveSource();

} // namespace Quorvane::EffectTables
