/*
 * Joins the per-model constants listed here with the section tables into one GuitarAmpRecords,
 * which the audio code then reads without further computation. Build walks the models and cabinets
 * by index, turns corner frequencies into one-pole coefficients and rearranges filter sections
 * into lanes. The result is stored once in gRecords, and GetGuitarAmpRecords hands out a reference
 * to it. The two Make functions keep no state and can be called on their own.
 */
#include "Modules/Effects/GuitarAmp/GuitarAmpRecords.h"

#include <cmath>

namespace Quorvane {

namespace {

constexpr float kHalfRadiansPerHertz = 6.544985e-5f;  // pi / 48000

// The per-model constants, in list order.
struct AmplifierRow {
    bool shaperFirst;
    float driveScale;
    // Runs from 0 to 7 in the rows below, within kGuitarAmpBassCurveCount.
    int bassCurve;
    int toneLaw;
    float presenceValue;
    float inputHighPassHz;
    float trebleHighPassHz;
    // Only the pole b of this corner is kept; the low-pass needs no c.
    float bassLowPassHz;
    float lowMidWeight;
    const float* presence;
};

// Each set is {e0, e1, e2} of the record's presence filter. All of them have unit gain at 0 Hz,
// (e0 + e1) / (1 - e2) = 1, and at 24000 Hz a gain of (e0 - e1) / (1 + e2) that equals the row's
// presenceValue in dB. For kPresence4 that is 4.235116 / 1.5026757 = 2.818, or 9 dB, so a changed
// set needs its presenceValue changed too.
constexpr float kPresence0[3] = {0.08641482f, 0.06795856f, 0.8456267f};
constexpr float kPresence4[3] = {2.366220f, -1.868896f, 0.5026757f};
constexpr float kPresence6[3] = {2.105304f, -1.889894f, 0.7845894f};
constexpr float kPresence8[3] = {2.185807f, -1.754452f, 0.5686454f};
constexpr float kPresence9[3] = {2.248825f, -1.403926f, 0.1551011f};
constexpr float kPresence10[3] = {2.906787f, -2.186049f, 0.2792626f};
constexpr float kPresence11[3] = {3.123355f, -2.547914f, 0.4245585f};
constexpr float kPresence13[3] = {4.427821f, -3.719006f, 0.291185f};
constexpr float kPresence15[3] = {3.405952f, -2.73381f, 0.3278578f};

// Row m is combined with entry m of the input and output section tables, so rows cannot be
// reordered or inserted on their own.
const AmplifierRow kAmplifierRows[kGuitarAmpModelCount] = {
    {false, 8, 0, 0, -40, 140, 1909.86f, 338.6275f, 0.2f, kPresence0},
    {false, 32, 1, 0, -40, 493, 6366.20f, 72.34315f, 0.1666667f, kPresence0},
    {false, 8, 0, 0, -40, 140, 1909.86f, 338.6275f, 0.2f, kPresence0},
    {false, 64, 2, 1, -40, 500, 6366.20f, 72.34315f, 0.08849328f, kPresence0},
    {false, 16, 3, 2, 9, 230, 3183.10f, 142.1026f, 0.308642f, kPresence4},
    {false, 8, 4, 2, 9, 200, 1591.55f, 219.2217f, 0.4310345f, kPresence4},
    {true, 16, 4, 2, 7, 190, 1693.14f, 219.2217f, 0.4310345f, kPresence6},
    {true, 64, 5, 2, 7, 400, 1877.84f, 219.2217f, 0.4f, kPresence6},
    {true, 128, 5, 2, 8, 236, 2031.77f, 219.2217f, 0.4f, kPresence8},
    {true, 128, 3, 2, 10, 200, 2546.48f, 169.3138f, 0.3472222f, kPresence9},
    {true, 128, 3, 2, 12, 180, 2546.48f, 169.3138f, 0.3472222f, kPresence10},
    {false, 512, 6, 0, 12, 1668, 2411.44f, 33.86275f, 0.09090909f, kPresence11},
    {false, 4, 6, 0, 12, 110, 3183.10f, 33.86275f, 0.09090909f, kPresence11},
    {false, 8, 6, 0, 16, 110, 1909.86f, 338.6275f, 0.2f, kPresence13},
    {false, 4, 3, 0, 16, 110, 3183.10f, 79.57747f, 0.2f, kPresence13},
    {false, 8, 7, 2, 13.3f, 110, 2411.44f, 25.46479f, 0.09090909f, kPresence15},
};

struct CabinetRow {
    float gain;
    float lowCutHz;
    // In samples, before the scaling by air. A delay of 0 with a reflection gain of 0 marks an
    // unused second reflection; a negative gain inverts the reflection.
    float delay[2];
    float reflection[2];
};

const CabinetRow kCabinetRows[kGuitarAmpCabinetCount] = {
    {0.1769863f, 120, {38, 0}, {0.1821289f, 0}},       {0.1855469f, 130, {46, 0}, {0.1666565f, 0}},
    {0.1769863f, 200, {36, 0}, {0.22f, 0}},            {0.25f, 100, {35, 0}, {-0.303009f, 0}},
    {0.1447953f, 80, {34, 0}, {-0.2575684f, 0}},       {0.1818237f, 60, {52, 0}, {0.1515198f, 0}},
    {0.1827664f, 90, {35, 62}, {-0.333313f, 0.04544067f}}, {0.1769863f, 100, {52, 75}, {-0.2121277f, 0.1969604f}},
    {0.15625f, 90, {29, 0}, {0.2727051f, 0}},          {0.178671f, 110, {51, 64}, {-0.1970215f, 0.1363525f}},
};

constexpr float kOversamplingHalf[8] = {0.01233151f, 0.03869698f, 0.0872701f, 0.1587942f,
                                        0.2469551f,  0.3379464f,  0.4135458f, 0.4565644f};

GuitarAmpRecords Build()
{
    GuitarAmpRecords records{};
    for (int m = 0; m < kGuitarAmpModelCount; ++m) {
        const AmplifierRow& row = kAmplifierRows[m];
        GuitarAmpAmplifierRecord& record = records.amplifiers[m];
        // Only two sections exist here, so lanes 2 and 3 are filled with pass-through
        // coefficients.
        record.input = MakeGuitarAmpSectionLanes(kGuitarAmpInputSections[m].data(), 2);
        record.inputHighPass = MakeGuitarAmpOnePole(row.inputHighPassHz);
        record.shaperFirst = row.shaperFirst;
        // A corner of 338.6275 Hz gives t = 0.02217 and a pole of about 0.957.
        record.bassPole = MakeGuitarAmpOnePole(row.bassLowPassHz).b;
        record.trebleHighPass = MakeGuitarAmpOnePole(row.trebleHighPassHz);
        record.lowMidWeight = row.lowMidWeight;
        record.output = MakeGuitarAmpSectionLanes(kGuitarAmpOutputSections[m].data(), 4);
        for (int i = 0; i < 3; ++i)
            record.presence[i] = row.presence[i];
        record.driveScale = row.driveScale;
        record.bassCurve = row.bassCurve;
        record.toneLaw = row.toneLaw;
        record.presenceValue = row.presenceValue;
    }
    for (int c = 0; c < kGuitarAmpCabinetCount; ++c) {
        const CabinetRow& row = kCabinetRows[c];
        GuitarAmpCabinetRecord& record = records.cabinets[c];
        record.gain = row.gain;
        for (int i = 0; i < 2; ++i) {
            record.reflectionDelay[i] = row.delay[i];
            record.reflectionGain[i] = row.reflection[i];
        }
        for (int i = 0; i < kGuitarAmpImpulseTaps; ++i)
            record.impulse[i] = kGuitarAmpCabinetImpulses[c][i];
        record.lowCut = MakeGuitarAmpOnePole(row.lowCutHz);
        record.sections = MakeGuitarAmpSectionLanes(kGuitarAmpCabinetSections[c].data(), 4);
    }
    // Mirrors the half table: entry 0 goes to places 0 and 15, entry 7 to places 7 and 8. The
    // clip's down-sampling step depends on this symmetry.
    for (int i = 0; i < 8; ++i) {
        records.oversampling[i] = kOversamplingHalf[i];
        records.oversampling[15 - i] = kOversamplingHalf[i];
    }
    return records;
}

// Build runs during static initialisation and reads tables defined in another source file, so
// those tables must be constant-initialised to hold their values by then.
const GuitarAmpRecords gRecords = Build();

} // namespace

// The braces fill c first, then b. For 1000 Hz, t is about 0.0655, which gives b = 0.877 and c =
// 0.938.
GuitarAmpOnePole MakeGuitarAmpOnePole(float hertz)
{
    if (hertz < 0.0f)
        return {1.0f, 1.0f};
    if (hertz > 24000.0f)
        return {0.0f, -1.0f};
    const float t = std::tan(hertz * kHalfRadiansPerHertz);
    const float b = (1.0f - t) / (1.0f + t);
    return {(b + 1.0f) * 0.5f, b};
}

// Lanes from count upward get the default section, which passes its input. The pointer is not
// touched when count is 0, so null is allowed then; sections beyond the fourth are ignored.
GuitarAmpSectionLanes MakeGuitarAmpSectionLanes(const GuitarAmpSection* sections, int count)
{
    GuitarAmpSectionLanes lanes{};
    for (int k = 0; k < 4; ++k) {
        const GuitarAmpSection section = k < count ? sections[k] : GuitarAmpSection{};
        lanes.b0[k] = section.b0;
        lanes.b1[k] = section.b1;
        lanes.b2[k] = section.b2;
        lanes.a1[k] = section.a1;
        lanes.a2[k] = section.a2;
    }
    return lanes;
}

const GuitarAmpRecords& GetGuitarAmpRecords()
{
    return gRecords;
}

} // namespace Quorvane
