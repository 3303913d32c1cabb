#pragma once

#include <array>
#include <cstdint>

#include "Modules/Effects/GuitarAmp/GuitarAmpSectionTables.h"

namespace Quorvane {

// A first-order high-pass y = c x - c x[n-1] + b y[n-1], from a corner
// frequency by the one-pole rule: below 0 Hz b = c = 1, above 24000 Hz
// b = -1 and c = 0, otherwise t = tan(pi f / 48000), b = (1 - t) / (1 + t),
// c = (b + 1) / 2.
struct GuitarAmpOnePole {
    float c = 1.0f;
    float b = 1.0f;
};
GuitarAmpOnePole MakeGuitarAmpOnePole(float hertz);

// Four second-order sections laid out for one four-lane step: lane k of
// each coefficient vector belongs to section k.
struct alignas(16) GuitarAmpSectionLanes {
    float b0[4];
    float b1[4];
    float b2[4];
    float a1[4];
    float a2[4];
};
GuitarAmpSectionLanes MakeGuitarAmpSectionLanes(const GuitarAmpSection* sections, int count);

// One amplifier model: its voicing and the values the block computation
// reads (drive scale, bass curve, tone law, presence value).
struct GuitarAmpAmplifierRecord {
    // The two input sections in lanes 0 and 1 (lanes 2 and 3 pass).
    GuitarAmpSectionLanes input;
    GuitarAmpOnePole inputHighPass;
    bool shaperFirst = false;
    // The bass low-pass's pole (the one-pole rule's b).
    float bassPole = 0.0f;
    GuitarAmpOnePole trebleHighPass;
    float lowMidWeight = 0.0f;
    GuitarAmpSectionLanes output;
    // z = e0 x + e1 x[n-1] + e2 z[n-1].
    float presence[3] = {};
    float driveScale = 0.0f;
    int bassCurve = 0;
    int toneLaw = 0;
    float presenceValue = 0.0f;
};

// One cabinet: its input gain, the two reflections at "Air" 50 %, the
// response, the low cut and the voicing.
struct GuitarAmpCabinetRecord {
    float gain = 0.0f;
    float reflectionDelay[2] = {};
    float reflectionGain[2] = {};
    float impulse[kGuitarAmpImpulseTaps] = {};
    GuitarAmpOnePole lowCut;
    GuitarAmpSectionLanes sections;
};

// The sixteen models and ten cabinets, built once at start-up (static
// initialisation, before any effect runs) and read-only afterwards; the
// four-times oversampling filter as four four-lane vectors (h[0..3],
// h[4..7], h[8..11], h[12..15]).
struct GuitarAmpRecords {
    std::array<GuitarAmpAmplifierRecord, kGuitarAmpModelCount> amplifiers;
    std::array<GuitarAmpCabinetRecord, kGuitarAmpCabinetCount> cabinets;
    alignas(16) float oversampling[16];
};

const GuitarAmpRecords& GetGuitarAmpRecords();

} // namespace Quorvane
