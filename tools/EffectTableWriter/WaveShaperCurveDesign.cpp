#include "EffectTableWriter/WaveShaperCurveDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "EffectTableWriter/NaturalCubicSpline.h"

namespace Quorvane::EffectTables {

namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Rule { Reference, Ripple, WsBass, Integers, DoubleSine, Fold, Saturate, Stairs, Power, Parabola };

// One term of a ripple: a sin(n pi x) (odd) or b sin^2(n pi x) (even).
struct Term {
    bool even;
    double n;
    double amplitude;
};

struct CurveRule {
    const char* name;
    Rule rule;
    // Fold: k; saturation: g; stairs: steps; power: exponent.
    double parameter;
    std::initializer_list<Term> terms;
    // The reference row (voiced by ear), at k = 0, 64, .., 1024.
    const double* row;
};

constexpr double kSineRow[17] = {-1.0000, -0.4799, -0.0729, 0.2211,  0.4020,  0.4700,  0.4250,  0.2669, 0.0000,
                                 -0.2902, -0.4691, -0.5270, -0.4637, -0.2794, 0.0260, 0.4525, 0.9906};
constexpr double kFrequency8Row[17] = {-1.0000, -0.8748, -0.7510, -0.6232, -0.5023, -0.3726,
                                       -0.2520, -0.1239, 0.0000,  0.1239,  0.2520,  0.3726,
                                       0.5023,  0.6232,  0.7510,  0.8748,  0.9980};
constexpr double kRezzoRow[17] = {-0.6080, -0.7448, -0.8208, -0.8360, -0.7903, -0.6838, -0.5243, -0.3325, 0.0043,
                                  0.3379,  0.5286,  0.6860,  0.7915,  0.8362,  0.8201,  0.7432,  0.6080};

constexpr Term Odd(double n, double a) { return {false, n, a}; }
constexpr Term Even(double n, double b) { return {true, n, b}; }

const CurveRule kRules[kWaveShaperCurveCount] = {
    {"Sine", Rule::Reference, 0, {}, kSineRow},
    {"2 Cycle", Rule::Ripple, 0, {Odd(4, 0.45)}, nullptr},
    {"Frequency 3", Rule::Ripple, 0, {Odd(3, 0.3)}, nullptr},
    {"Frequency 7", Rule::Ripple, 0, {Odd(7, 0.15)}, nullptr},
    {"10 Cycle", Rule::Ripple, 0, {Odd(20, 0.12)}, nullptr},
    {"Cocoon", Rule::Ripple, 0, {Odd(1, -0.5), Odd(3, 0.2)}, nullptr},
    {"Double Sine", Rule::DoubleSine, 0, {}, nullptr},
    {"Phase", Rule::Ripple, 0, {Odd(2, 0.5), Even(2, 0.2)}, nullptr},
    {"20 Cycle", Rule::Ripple, 0, {Odd(40, 0.06)}, nullptr},
    {"Attack Up", Rule::Power, 0.5, {}, nullptr},
    {"Symmetry", Rule::Ripple, 0, {Odd(2, 0.35), Odd(6, 0.1)}, nullptr},
    {"Frequency 8", Rule::Reference, 0, {}, kFrequency8Row},
    {"Resonant 1", Rule::Ripple, 0, {Odd(6, 0.25), Odd(10, 0.1)}, nullptr},
    {"Resonant 2", Rule::Ripple, 0, {Odd(8, 0.3), Odd(12, 0.12)}, nullptr},
    {"Zinger", Rule::Ripple, 0, {Odd(5, 0.4), Even(3, 0.2)}, nullptr},
    {"Geo Graphic", Rule::Stairs, 4, {}, nullptr},
    {"Reptile", Rule::Ripple, 0, {Odd(9, 0.35), Even(2, -0.15)}, nullptr},
    {"Sync Ster", Rule::Ripple, 0, {Odd(2, 0.5), Odd(6, 0.25)}, nullptr},
    {"Profile", Rule::Ripple, 0, {Even(1, 0.3), Odd(4, 0.2)}, nullptr},
    {"Star", Rule::Fold, 5, {}, nullptr},
    {"Take1", Rule::Ripple, 0, {Odd(3, 0.4), Odd(11, 0.15)}, nullptr},
    {"Vital Signs", Rule::Ripple, 0, {Odd(2, 0.2), Even(7, 0.35)}, nullptr},
    {"Forest", Rule::Ripple, 0, {Odd(13, 0.18), Odd(17, 0.12)}, nullptr},
    {"Zigzag", Rule::Fold, 9, {}, nullptr},
    {"High Pass", Rule::Ripple, 0, {Odd(1, -0.3), Odd(8, 0.1)}, nullptr},
    {"Line Sine 1", Rule::Ripple, 0, {Odd(2, 0.25)}, nullptr},
    {"Ws Bass", Rule::WsBass, 0, {}, nullptr},
    {"Soft Curve", Rule::Saturate, 2.0, {}, nullptr},
    {"Smoothy", Rule::Saturate, 1.2, {}, nullptr},
    {"Log Sine 1", Rule::Power, 0.35, {Odd(4, 0.1)}, nullptr},
    {"Take 2", Rule::Ripple, 0, {Odd(5, 0.3), Odd(9, -0.2)}, nullptr},
    {"Take 3", Rule::Ripple, 0, {Odd(2, 0.45), Even(4, 0.2)}, nullptr},
    {"Take 4", Rule::Ripple, 0, {Odd(7, 0.3), Even(1, 0.25)}, nullptr},
    {"Take 5", Rule::Ripple, 0, {Odd(3, -0.4), Odd(15, 0.1)}, nullptr},
    {"Experiment", Rule::Ripple, 0, {Odd(6, 0.3), Even(5, 0.3)}, nullptr},
    {"Real Steep", Rule::Saturate, 8.0, {}, nullptr},
    {"Pulse 5", Rule::Stairs, 5, {}, nullptr},
    {"Boww Bass", Rule::Ripple, 0, {Odd(1, -0.25), Even(1, 0.3)}, nullptr},
    {"Pulse Octave", Rule::Stairs, 8, {}, nullptr},
    {"Inverter 1", Rule::Ripple, 0, {Odd(1, -0.9)}, nullptr},
    {"Integers", Rule::Integers, 0, {}, nullptr},
    {"Super Square", Rule::Saturate, 20.0, {}, nullptr},
    {"Line Sine 2", Rule::Ripple, 0, {Odd(6, 0.25)}, nullptr},
    {"Comb", Rule::Ripple, 0, {Odd(32, 0.15)}, nullptr},
    {"Snake", Rule::Ripple, 0, {Odd(3, 0.4), Odd(5, 0.2)}, nullptr},
    {"Rezzo", Rule::Reference, 0, {}, kRezzoRow},
    {"Super Resonant", Rule::Ripple, 0, {Odd(14, 0.35), Odd(22, 0.2)}, nullptr},
    {"Accordion", Rule::Ripple, 0, {Odd(10, 0.5)}, nullptr},
    {"Triangles", Rule::Fold, 13, {}, nullptr},
    {"Inverter 2", Rule::Ripple, 0, {Odd(2, -0.6)}, nullptr},
    {"7th Resonant", Rule::Ripple, 0, {Odd(14, 0.3)}, nullptr},
    {"Waves", Rule::Ripple, 0, {Odd(4, 0.3), Odd(8, 0.15)}, nullptr},
    {"Take 6", Rule::Ripple, 0, {Even(3, 0.3), Odd(5, -0.2)}, nullptr},
    {"Exciter", Rule::Ripple, 0, {Even(1, 0.25), Odd(3, 0.05)}, nullptr},
    {"Booster", Rule::Saturate, 3.0, {}, nullptr},
    {"Claver", Rule::Ripple, 0, {Odd(4, 0.35), Even(2, 0.25)}, nullptr},
    {"Soft Road", Rule::Power, 0.7, {Odd(6, 0.04)}, nullptr},
    {"Rubber", Rule::Ripple, 0, {Odd(1, 0.25), Odd(3, -0.08)}, nullptr},
    {"Parabola", Rule::Parabola, 0, {}, nullptr},
    {"Wurly", Rule::Ripple, 0, {Even(1, 0.2), Odd(3, 0.2)}, nullptr},
};

double Clamp(double y)
{
    return std::clamp(y, -1.0, 1.0);
}

double Terms(const CurveRule& rule, double x)
{
    double sum = 0.0;
    for (const Term& term : rule.terms) {
        const double s = std::sin(term.n * kPi * x);
        sum += term.even ? term.amplitude * s * s : term.amplitude * s;
    }
    return sum;
}

double Sign(double x)
{
    return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0);
}

// The value of a rule at x (-1 .. 1), before the limit.
double Evaluate(const CurveRule& rule, double x)
{
    switch (rule.rule) {
    case Rule::Ripple:
        return x + Terms(rule, x);
    case Rule::WsBass:
        return std::max(0.0, x);
    case Rule::Integers:
        return std::min(0.0, x);
    case Rule::DoubleSine:
        return 0.9154663 * std::sin(2.0 * kPi * x);
    case Rule::Fold:
        return 2.0 / kPi * std::asin(std::sin(rule.parameter * kPi * x / 2.0));
    case Rule::Saturate:
        return std::tanh(rule.parameter * x) / std::tanh(rule.parameter);
    case Rule::Stairs: {
        // Each step rises with a steep smoothstep at its middle.
        const double q = (x + 1.0) * rule.parameter / 2.0;
        const double step = std::floor(q);
        const double r = q - step;
        const double edge = std::clamp((r - 0.35) / 0.3, 0.0, 1.0);
        const double rise = edge * edge * (3.0 - 2.0 * edge);
        return (step + rise) * 2.0 / rule.parameter - 1.0;
    }
    case Rule::Power:
        return Sign(x) * std::pow(std::fabs(x), rule.parameter) + Terms(rule, x);
    case Rule::Parabola:
        return x * (2.0 - std::fabs(x));
    case Rule::Reference:
        break;
    }
    return 0.0;
}

WaveShaperCurvePoints DesignReference(const double* row)
{
    std::vector<double> knots;
    std::vector<double> values;
    for (int i = 0; i < 16; ++i) {
        knots.push_back(64.0 * i);
        values.push_back(row[i]);
    }
    // Sample 1024 repeats 1023, so the row's last value lies at 1023.
    knots.push_back(1023.0);
    values.push_back(row[16]);
    const NaturalCubicSpline spline(knots, values);
    WaveShaperCurvePoints points{};
    for (int k = 0; k < 1024; ++k)
        points[k] = static_cast<float>(Clamp(spline(k)));
    for (std::size_t i = 0; i < knots.size(); ++i)
        points[static_cast<std::size_t>(knots[i])] = static_cast<float>(values[i]);
    points[1024] = points[1023];
    return points;
}

} // namespace

const char* GetWaveShaperCurveName(int entry)
{
    return entry >= 0 && entry < kWaveShaperCurveCount ? kRules[entry].name : "";
}

std::vector<WaveShaperCurvePoints> DesignWaveShaperCurves()
{
    std::vector<WaveShaperCurvePoints> curves;
    for (const CurveRule& rule : kRules) {
        if (rule.rule == Rule::Reference) {
            curves.push_back(DesignReference(rule.row));
            continue;
        }
        WaveShaperCurvePoints points{};
        for (int k = 0; k < 1024; ++k) {
            const double x = (k - 512) / 512.0;
            points[k] = static_cast<float>(Clamp(Evaluate(rule, x)));
        }
        points[1024] = points[1023];
        curves.push_back(points);
    }
    return curves;
}

std::string WriteWaveShaperCurveSource()
{
    std::string source;
    source += "// The Wave Shaper's sixty transfer curves, written by tools/EffectTableWriter\n"
              "// (EffectTableWriter wave-shaper-curves) from its design rules; do not edit.\n"
              "#include \"Modules/Effects/WaveShaper/WaveShaperCurveTables.h\"\n\n"
              "namespace Quorvane {\n\n"
              "alignas(16) const float kWaveShaperCurves[kWaveShaperCurveCount][kWaveShaperCurvePoints] = {\n";
    const std::vector<WaveShaperCurvePoints> curves = DesignWaveShaperCurves();
    char number[32];
    for (int entry = 0; entry < kWaveShaperCurveCount; ++entry) {
        std::snprintf(number, sizeof number, "%d", entry);
        source += "    // ";
        source += number;
        source += " \"";
        source += kRules[entry].name;
        source += "\"\n    {";
        for (int k = 0; k < kWaveShaperCurvePoints; ++k) {
            source += k % 8 == 0 ? "\n        " : " ";
            std::snprintf(number, sizeof number, "%.9g,", static_cast<double>(curves[entry][k]));
            source += number;
        }
        source += "\n    },\n";
    }
    source += "};\n\n} // namespace Quorvane\n";
    return source;
}

} // namespace Quorvane::EffectTables
