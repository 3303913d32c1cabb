#pragma once

#include <array>
#include <string>

namespace Quorvane::EffectTables {

inline constexpr int kGuitarAmpModels = 16;
inline constexpr int kGuitarAmpCabinets = 10;
inline constexpr int kGuitarAmpBassCurves = 8;
inline constexpr int kGuitarAmpBassPoints = 32;
inline constexpr int kGuitarAmpImpulseTaps = 20;

// A second-order section y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (the
// feedback coefficients added).
struct DesignedSection {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct GuitarAmpTables {
    std::array<std::array<DesignedSection, 2>, kGuitarAmpModels> inputSections;
    std::array<std::array<DesignedSection, 4>, kGuitarAmpModels> outputSections;
    std::array<std::array<float, kGuitarAmpImpulseTaps>, kGuitarAmpCabinets> cabinetImpulses;
    std::array<std::array<DesignedSection, 4>, kGuitarAmpCabinets> cabinetSections;
    std::array<std::array<float, kGuitarAmpBassPoints>, kGuitarAmpBassCurves> bassCurves;
};

// The Guitar Amp's designed tables. The design rules (GuitarAmpTableDesign.cpp):
//   - every section is a peaking section of the bilinear design at 48 kHz
//     from (centre Hz, Q, gain dB), or a pass-through (1, 0, 0, 0, 0);
//   - an amplifier's first output section is its low resonance (a peaking
//     boost between 100 and 200 Hz) scaled by the model's level (-27 to
//     -12 dB, the gain above 1 kHz); its input and other output sections are
//     peaking boosts and dips between 100 Hz and 13 kHz after the model's
//     voice;
//   - a cabinet's response is a decaying cosine of its cone's break-up
//     frequency (2.9 to 4.4 kHz) under a short rise, its peak of 0.9999999 at
//     tap 2 or 3; its first section a low boost of 2.6 to 9 dB between 80 and
//     200 Hz; the 12 kHz dip of -6.6 dB of the open-backed and small
//     cabinets (0, 1, 2, 4 and 5) that of cabinet 5;
//   - bass curves 1 to 7: the natural cubic spline of the logarithm of their
//     reference points 0, 10, 20 and 30, point 31 on the last segment's
//     continuation; curve 0 is the reference curve;
//   - the reference rows (model 3's sections, model 7's plain gain, cabinet 5)
//     are kept exactly.
GuitarAmpTables DesignGuitarAmpTables();

// The C++ source of the committed table file
// (Modules/Effects/GuitarAmp/GuitarAmpSectionTables.cpp).
std::string WriteGuitarAmpTableSource();

} // namespace Quorvane::EffectTables
