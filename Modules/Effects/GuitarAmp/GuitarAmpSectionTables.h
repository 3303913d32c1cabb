#pragma once

#include <array>

namespace Quorvane {

inline constexpr int kGuitarAmpModelCount = 16;
inline constexpr int kGuitarAmpCabinetCount = 10;
inline constexpr int kGuitarAmpImpulseTaps = 20;
inline constexpr int kGuitarAmpBassCurveCount = 8;
inline constexpr int kGuitarAmpBassCurvePoints = 32;

// A second-order section y = b0 x + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] +
// a2 y[n-2] (the feedback coefficients added); (1, 0, 0, 0, 0) passes.
struct GuitarAmpSection {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// The Guitar Amp's designed constants, by amplifier model and by cabinet in
// list order: each model's two input and four output voicing sections,
// each cabinet's 20-tap response (tap 0 for the newest sample) and four
// voicing sections, and the eight bass curves (corner frequencies of the
// bass high-pass in Hz, over "Tone Bass" × 30). Designed by
// tools/EffectTableWriter and committed as GuitarAmpSectionTables.cpp (its
// output, never edited by hand). Constant; any thread reads them.
extern const std::array<std::array<GuitarAmpSection, 2>, kGuitarAmpModelCount> kGuitarAmpInputSections;
extern const std::array<std::array<GuitarAmpSection, 4>, kGuitarAmpModelCount> kGuitarAmpOutputSections;
extern const std::array<std::array<float, kGuitarAmpImpulseTaps>, kGuitarAmpCabinetCount> kGuitarAmpCabinetImpulses;
extern const std::array<std::array<GuitarAmpSection, 4>, kGuitarAmpCabinetCount> kGuitarAmpCabinetSections;
extern const std::array<std::array<float, kGuitarAmpBassCurvePoints>, kGuitarAmpBassCurveCount> kGuitarAmpBassCurves;

} // namespace Quorvane
