#include "EffectTableWriter/GuitarAmpTableDesign.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "EffectTableWriter/NaturalCubicSpline.h"

namespace Quorvane::EffectTables {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 48000.0;

// A peaking band (centre, Q, gain dB); Q 0 marks a pass-through.
struct Band {
    double hz;
    double q;
    double db;
};
constexpr Band kPass = {0.0, 0.0, 0.0};

// The low resonance of an amplifier's output: a peaking boost scaled by the
// model's level.
struct Resonance {
    Band band;
    double levelDb;
};

struct AmplifierDesign {
    Band input[2];
    Resonance resonance;
    Band output[3];
};

struct CabinetDesign {
    // The cone's break-up frequency, the response's decay (taps) and the tap
    // of its peak.
    double hz;
    double decay;
    int peak;
    Band sections[4];
};

// The 12 kHz dip of the open-backed and small cabinets (cabinet 5's).
constexpr Band kHighDip = {12000.0, 0.20520, -6.6};

const AmplifierDesign kAmplifiers[kGuitarAmpModels] = {
    {{{700, 0.7, 3}, kPass}, {{120, 1.2, 9}, -20}, {{800, 1.0, -3}, {3000, 1.2, 4}, {8000, 0.8, -6}}},
    {{{900, 0.8, 5}, {3000, 1.0, 3}}, {{110, 1.5, 10}, -24}, {{600, 1.0, -4}, {2500, 1.5, 5}, {9000, 0.8, -8}}},
    {{{650, 0.7, 3}, kPass}, {{130, 1.2, 8}, -19}, {{900, 1.0, -2}, {3200, 1.2, 4}, {7500, 0.8, -6}}},
    // Model 3 is the reference voicing (kModel3Input, kModel3Output below).
    {{kPass, kPass}, {kPass, 0}, {kPass, kPass, kPass}},
    {{{1200, 0.6, 4}, kPass}, {{150, 1.0, 6}, -14}, {{500, 0.8, -3}, {2000, 1.0, 3}, {6000, 0.7, -5}}},
    {{{1000, 0.7, 5}, {400, 1.0, -3}}, {{160, 1.0, 6}, -13}, {{700, 0.9, -2}, {2200, 1.2, 4}, {7000, 0.7, -6}}},
    {{{1100, 0.7, 6}, {350, 1.0, -4}}, {{140, 1.1, 7}, -18}, {{650, 1.0, -4}, {2600, 1.2, 5}, {8000, 0.8, -7}}},
    // Model 7's first output section is its plain gain (kModel7Gain).
    {{{1300, 0.8, 6}, {300, 1.0, -5}}, {kPass, 0}, {{600, 1.0, -5}, {3000, 1.3, 5}, {9000, 0.8, -8}}},
    {{{1400, 0.8, 7}, {250, 0.9, -5}}, {{125, 1.3, 8}, -22}, {{550, 1.0, -6}, {2800, 1.4, 6}, {10000, 0.8, -9}}},
    {{{800, 0.7, 6}, {250, 1.0, -4}}, {{115, 1.4, 9}, -23}, {{500, 0.8, -7}, {2400, 1.2, 5}, {11000, 0.8, -8}}},
    {{{900, 0.8, 8}, {230, 1.0, -5}}, {{105, 1.5, 10}, -27}, {{450, 0.9, -8}, {2200, 1.3, 6}, {12000, 0.9, -10}}},
    {{{720, 0.9, 9}, kPass}, {{180, 0.9, 5}, -16}, {{1000, 0.8, 2}, {4000, 1.0, -3}, kPass}},
    {{{2500, 0.7, 2}, kPass}, {{190, 0.8, 4}, -12}, {{800, 0.8, -1}, {5000, 1.0, 2}, kPass}},
    {{{3000, 0.8, 3}, {500, 1.0, -2}}, {{170, 0.9, 5}, -15}, {{650, 0.7, -4}, {4000, 1.0, 3}, {13000, 0.8, -3}}},
    {{{1500, 0.7, 3}, kPass}, {{200, 0.8, 4}, -13}, {{1000, 0.9, 2}, {5000, 1.0, -3}, kPass}},
    {{{1800, 0.7, 3}, {350, 1.0, -2}}, {{150, 0.9, 5}, -16}, {{1200, 0.9, 3}, {6000, 1.0, -4}, kPass}},
};

const CabinetDesign kCabinets[kGuitarAmpCabinets] = {
    {3800, 9, 2, {{120, 1.0, 4}, kHighDip, {2500, 1.5, 3}, kPass}},
    {4200, 8, 2, {{150, 1.0, 3.5}, kHighDip, {1800, 1.2, -3}, kPass}},
    {4400, 8, 2, {{180, 0.9, 2.6}, kHighDip, {3000, 1.4, 3}, kPass}},
    {3600, 10, 3, {{110, 1.1, 5}, {2500, 1.2, 2.5}, {6000, 1.0, -4}, kPass}},
    {3500, 10, 3, {{100, 1.2, 6}, kHighDip, {1500, 1.0, -2}, kPass}},
    // Cabinet 5 is the reference cabinet (kCabinet5Impulse, kCabinet5Sections below).
    {0, 0, 0, {kPass, kPass, kPass, kPass}},
    {3000, 12, 3, {{90, 1.3, 8}, {800, 0.8, -3}, {3500, 1.5, 4}, {9000, 0.7, -5}}},
    {3300, 11, 3, {{100, 1.2, 7}, {1500, 1.0, 3}, {4500, 1.4, 4}, {10000, 0.8, -6}}},
    {3100, 12, 3, {{95, 1.4, 9}, {600, 0.9, -4}, {2800, 1.2, 3}, {8000, 0.8, -5}}},
    {2900, 12, 3, {{85, 1.3, 7.5}, {1200, 1.0, -2}, {3000, 1.6, 5}, {9500, 0.8, -6}}},
};

// The reference rows, kept exactly.
const DesignedSection kModel3Input[2] = {{0.9951822f, -1.985663f, 0.9907261f, 1.985663f, -0.9859083f},
                                         {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
const DesignedSection kModel3Output[4] = {{0.06873463f, -0.1348981f, 0.06618305f, 1.978667f, -0.9789537f},
                                          {0.9975021f, -1.981562f, 0.985392f, 1.981562f, -0.982894f},
                                          {1.201372f, -1.33933f, 0.4522456f, 1.33933f, -0.653618f},
                                          {0.981319f, -1.878849f, 0.9109689f, 1.878849f, -0.8922879f}};
constexpr float kModel7Gain = 0.0939593f;
const std::array<float, kGuitarAmpImpulseTaps> kCabinet5Impulse = {
    0.2624292f,  0.7017373f,  0.9999999f,  0.9690791f,  0.6340426f,  0.1662935f,  -0.2826283f,
    -0.6583055f, -0.8310587f, -0.6967945f, -0.3177791f, 0.1223022f,  0.3926531f,  0.4036708f,
    0.2651973f,  0.1144675f,  0.02343111f, 0.009384695f, 0.02614192f, 0.01453527f};
const DesignedSection kCabinet5Sections[4] = {{1.005686f, -1.980008f, 0.9748719f, 1.980008f, -0.9805577f},
                                              {0.5843762f, 0.0f, -0.1460941f, 0.0f, 0.5617178f},
                                              {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                              {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
const std::array<float, kGuitarAmpBassPoints> kBassCurve0 = {
    1034.82f, 1018.65f, 973.034f, 905.459f, 825.225f, 740.824f, 658.507f, 582.071f, 513.32f,  452.718f, 399.946f,
    354.3f,   314.932f, 280.995f, 251.702f, 226.356f, 204.359f, 185.2f,   168.451f, 153.751f, 140.8f,   129.346f,
    119.178f, 110.119f, 102.019f, 94.7532f, 88.214f,  82.3108f, 76.9659f, 72.113f,  67.6948f, 63.6622f};
// Points 0, 10, 20 and 30 of curves 1 to 7.
const double kBassPoints[kGuitarAmpBassCurves - 1][4] = {
    {352.779, 136.345, 48, 23.0778},      {720.982, 147.462, 47.2664, 22.6392}, {314.219, 123.59, 47.2117, 23.5558},
    {285.653, 112.355, 42.9197, 21.4144}, {324.038, 117.846, 43.6974, 21.6062}, {310.445, 119.984, 42.24, 20.3084},
    {413.927, 159.979, 56.32, 27.0779}};

DesignedSection Peaking(const Band& band, double scale = 1.0)
{
    DesignedSection section;
    if (band.q <= 0.0) {
        section.b0 = static_cast<float>(scale);
        return section;
    }
    const double a = std::pow(10.0, band.db / 40.0);
    const double w = 2.0 * kPi * band.hz / kSampleRate;
    const double alpha = std::sin(w) / (2.0 * band.q);
    const double a0 = 1.0 + alpha / a;
    section.b0 = static_cast<float>(scale * (1.0 + alpha * a) / a0);
    section.b1 = static_cast<float>(scale * -2.0 * std::cos(w) / a0);
    section.b2 = static_cast<float>(scale * (1.0 - alpha * a) / a0);
    section.a1 = static_cast<float>(2.0 * std::cos(w) / a0);
    section.a2 = static_cast<float>(-(1.0 - alpha / a) / a0);
    return section;
}

std::array<float, kGuitarAmpImpulseTaps> DesignImpulse(const CabinetDesign& design)
{
    std::array<double, kGuitarAmpImpulseTaps> taps{};
    double peak = 0.0;
    for (int n = 0; n < kGuitarAmpImpulseTaps; ++n) {
        const double rise = 1.0 - std::exp(-(n + 1) / 1.5);
        const double decay = std::exp(-(n - design.peak) / design.decay);
        taps[n] = rise * decay * std::cos(2.0 * kPi * design.hz * (n - design.peak) / kSampleRate);
        peak = std::max(peak, std::fabs(taps[n]));
    }
    std::array<float, kGuitarAmpImpulseTaps> impulse{};
    for (int n = 0; n < kGuitarAmpImpulseTaps; ++n)
        impulse[n] = static_cast<float>(0.9999999 * taps[n] / peak);
    return impulse;
}

std::array<float, kGuitarAmpBassPoints> DesignBassCurve(const double (&points)[4])
{
    std::vector<double> knots = {0.0, 10.0, 20.0, 30.0};
    std::vector<double> logs;
    for (double hz : points)
        logs.push_back(std::log(hz));
    const NaturalCubicSpline spline(knots, logs);
    std::array<float, kGuitarAmpBassPoints> curve{};
    for (int i = 0; i < kGuitarAmpBassPoints; ++i)
        curve[i] = static_cast<float>(std::exp(spline(i)));
    for (int k = 0; k < 4; ++k)
        curve[10 * k] = static_cast<float>(points[k]);
    return curve;
}

void AppendNumber(std::string& out, float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    out += text;
}

void AppendSection(std::string& out, const DesignedSection& s)
{
    out += "{";
    const float values[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            out += ", ";
        AppendNumber(out, values[i]);
    }
    out += "}";
}

template <std::size_t N>
void AppendSections(std::string& out, const char* declaration, const std::array<DesignedSection, N>* rows, int count)
{
    out += declaration;
    out += " = {{\n";
    for (int r = 0; r < count; ++r) {
        out += "    {{\n";
        for (const DesignedSection& section : rows[r]) {
            out += "        ";
            AppendSection(out, section);
            out += ",\n";
        }
        out += "    }},\n";
    }
    out += "}};\n\n";
}

template <std::size_t N>
void AppendRows(std::string& out, const char* declaration, const std::array<float, N>* rows, int count)
{
    out += declaration;
    out += " = {{\n";
    for (int r = 0; r < count; ++r) {
        out += "    {";
        for (std::size_t i = 0; i < N; ++i) {
            out += i % 6 == 0 ? "\n        " : " ";
            AppendNumber(out, rows[r][i]);
            out += ",";
        }
        out += "\n    },\n";
    }
    out += "}};\n\n";
}

} // namespace

GuitarAmpTables DesignGuitarAmpTables()
{
    GuitarAmpTables tables{};
    for (int m = 0; m < kGuitarAmpModels; ++m) {
        const AmplifierDesign& design = kAmplifiers[m];
        if (m == 3) {
            for (int i = 0; i < 2; ++i)
                tables.inputSections[m][i] = kModel3Input[i];
            for (int i = 0; i < 4; ++i)
                tables.outputSections[m][i] = kModel3Output[i];
            continue;
        }
        for (int i = 0; i < 2; ++i)
            tables.inputSections[m][i] = Peaking(design.input[i]);
        if (m == 7) {
            tables.outputSections[m][0] = DesignedSection{kModel7Gain, 0.0f, 0.0f, 0.0f, 0.0f};
        } else {
            tables.outputSections[m][0] =
                Peaking(design.resonance.band, std::pow(10.0, design.resonance.levelDb / 20.0));
        }
        for (int i = 0; i < 3; ++i)
            tables.outputSections[m][i + 1] = Peaking(design.output[i]);
    }
    for (int c = 0; c < kGuitarAmpCabinets; ++c) {
        if (c == 5) {
            tables.cabinetImpulses[c] = kCabinet5Impulse;
            for (int i = 0; i < 4; ++i)
                tables.cabinetSections[c][i] = kCabinet5Sections[i];
            continue;
        }
        tables.cabinetImpulses[c] = DesignImpulse(kCabinets[c]);
        for (int i = 0; i < 4; ++i)
            tables.cabinetSections[c][i] = Peaking(kCabinets[c].sections[i]);
    }
    tables.bassCurves[0] = kBassCurve0;
    for (int b = 1; b < kGuitarAmpBassCurves; ++b)
        tables.bassCurves[b] = DesignBassCurve(kBassPoints[b - 1]);
    return tables;
}

std::string WriteGuitarAmpTableSource()
{
    const GuitarAmpTables tables = DesignGuitarAmpTables();
    std::string out;
    out += "// The Guitar Amp's designed sections, cabinet responses and bass curves,\n"
           "// written by tools/EffectTableWriter (EffectTableWriter guitar-amp-tables)\n"
           "// from its design rules; do not edit.\n"
           "#include \"Modules/Effects/GuitarAmp/GuitarAmpSectionTables.h\"\n\n"
           "namespace Quorvane {\n\n";
    AppendSections(out, "const std::array<std::array<GuitarAmpSection, 2>, kGuitarAmpModelCount> kGuitarAmpInputSections",
                   tables.inputSections.data(), kGuitarAmpModels);
    AppendSections(out,
                   "const std::array<std::array<GuitarAmpSection, 4>, kGuitarAmpModelCount> kGuitarAmpOutputSections",
                   tables.outputSections.data(), kGuitarAmpModels);
    AppendRows(out,
               "const std::array<std::array<float, kGuitarAmpImpulseTaps>, kGuitarAmpCabinetCount> "
               "kGuitarAmpCabinetImpulses",
               tables.cabinetImpulses.data(), kGuitarAmpCabinets);
    AppendSections(out,
                   "const std::array<std::array<GuitarAmpSection, 4>, kGuitarAmpCabinetCount> kGuitarAmpCabinetSections",
                   tables.cabinetSections.data(), kGuitarAmpCabinets);
    AppendRows(out,
               "const std::array<std::array<float, kGuitarAmpBassCurvePoints>, kGuitarAmpBassCurveCount> "
               "kGuitarAmpBassCurves",
               tables.bassCurves.data(), kGuitarAmpBassCurves);
    out += "} // namespace Quorvane\n";
    return out;
}

} // namespace Quorvane::EffectTables
