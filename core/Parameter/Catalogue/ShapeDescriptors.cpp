#include "Parameter/Catalogue/ShapeDescriptors.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Quorvane {

namespace {

constexpr const char* kShapeTexts[kShapeCount] = {
    "All On", "Triangle", "Sine", "Saw Down", "Saw Up", "Exp Down", "Exp Up", "Log Down", "Log Up",
    "25% Pulse Long", "25% Pulse Short", "50% Pulse Long", "50% Pulse Mid", "50% Pulse Short", "75% Pulse Log",
    "ADSR Fast", "ADSR Mid", "ADSR Slow", "A-R Punchy", "A-R Fast", "A-R Mid", "A-R Slow", "Ducked Long",
    "Ducked Short", "Sforzando", "Swell Sine", "2x 50% Exp", "2x A-R Chug", "2x A-R Full", "2x A-R Tight",
    "2x Exp Even", "2x Exp Punchy", "2x Exp-Soft", "2x Exp Up", "2x Log", "2x Log-Exp Full", "2x Log-Exp Fast",
    "2x Soft", "2x Tri", "3x Accent A", "3x Accent B", "3x Accent C", "3x Chug Sharp", "3x Chug Smooth",
    "3x Even Sharp", "3x Even Smooth", "3x Even Tight", "3x Tri", "4x Chug A", "4x Chug B", "4x Pttrn Full",
    "4x Pttrn Punchy", "4x Even", "4x Log-Exp", "4x Tri", "All Off"};

// Stored protocol Shape per position: "All On" is SQUARE (4), "Triangle"
// TRIANGLE (0), "All Off" OFF (99); UNUSED_SHAPE (26) has no position.
constexpr ParameterDescriptorShape::StorageConverter::Table kShapeStoredValues = {
    4,  0,  1,  3,  2,  20, 21, 22, 23, 5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 14, 15, 17, 18, 19, 24, 25, 27, 28,
    29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 99};

// Curves over one cycle, x from 0 to 1; values 0..1.
using Curve = std::function<double(double)>;

double ExpDown(double x, double rate)
{
    const double end = std::exp(-rate);
    return (std::exp(-rate * x) - end) / (1.0 - end);
}

double Ramp(double x, double from, double to)
{
    if (x <= from)
        return 0.0;
    if (x >= to)
        return 1.0;
    return (x - from) / (to - from);
}

// High up to `holdEnd`, falling linearly to 0 at `fallEnd`.
Curve Pulse(double holdEnd, double fallEnd)
{
    return [=](double x) { return 1.0 - Ramp(x, holdEnd, fallEnd); };
}

// Attack to 1 by `attack`, decay to `sustain` by `decay`, hold, release to 0
// from `release` to the end.
Curve Adsr(double attack, double decay, double sustain, double release)
{
    return [=](double x) {
        if (x < attack)
            return x / attack;
        if (x < decay)
            return 1.0 - (1.0 - sustain) * Ramp(x, attack, decay);
        if (x < release)
            return sustain;
        return sustain * (1.0 - Ramp(x, release, 1.0));
    };
}

// Attack to 1 by `attack`, then exponential release at `rate`.
Curve AttackRelease(double attack, double rate)
{
    return [=](double x) {
        if (x < attack)
            return x / attack;
        return ExpDown((x - attack) / (1.0 - attack), rate);
    };
}

Curve Repeat(int times, Curve curve)
{
    return [=](double x) { return curve(std::fmod(x * times, 1.0)); };
}

Curve Triangle()
{
    return [](double x) { return x < 0.5 ? 2.0 * x : 2.0 * (1.0 - x); };
}

Curve ExpDownCurve(double rate)
{
    return [=](double x) { return ExpDown(x, rate); };
}

Curve LogUpCurve(double rate)
{
    return [=](double x) { return 1.0 - ExpDown(x, rate); };
}

// Rows 5 to 54, by shape position.
Curve ConstantRow(int row)
{
    switch (row) {
    case 5: return ExpDownCurve(6.3);
    case 6: return [](double x) { return ExpDown(1.0 - x, 6.3); };
    case 7: return [](double x) { return 1.0 - ExpDown(1.0 - x, 6.3); };
    case 8: return LogUpCurve(6.3);
    case 9: return Pulse(0.2, 0.3);
    case 10: return Pulse(0.1, 0.25);
    case 11: return Pulse(0.45, 0.6);
    case 12: return Pulse(0.375, 0.875);
    case 13: return Pulse(0.3, 0.5);
    case 14: return [](double x) { return x < 0.6 ? 1.0 : 1.0 - std::log1p(9.0 * Ramp(x, 0.6, 1.0)) / std::log(10.0); };
    case 15: return Adsr(0.1, 0.3, 0.5, 0.8);
    case 16: return Adsr(0.25, 0.5, 0.5, 0.75);
    case 17: return Adsr(0.4, 0.6, 0.5, 0.85);
    case 18: return AttackRelease(0.02, 8.0);
    case 19: return AttackRelease(0.05, 5.0);
    case 20: return AttackRelease(0.2, 3.0);
    case 21: return AttackRelease(0.4, 2.0);
    case 22: return [](double x) { return Ramp(x, 0.0, 0.8); };
    case 23: return [](double x) { return Ramp(x, 0.0, 0.4); };
    case 24: return [](double x) { return x < 0.1 ? 1.0 - 8.0 * x : 0.2 + 0.8 * Ramp(x, 0.1, 1.0) * Ramp(x, 0.1, 1.0); };
    case 25: return [](double x) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * x); };
    case 26: return Repeat(2, Pulse(0.5, 0.5 + 0.5 * 0.5));
    case 27: return Repeat(2, AttackRelease(0.05, 6.0));
    case 28: return Repeat(2, AttackRelease(0.1, 2.0));
    case 29: return Repeat(2, AttackRelease(0.02, 10.0));
    case 30: return Repeat(2, ExpDownCurve(4.0));
    case 31: return Repeat(2, ExpDownCurve(8.0));
    case 32: return Repeat(2, ExpDownCurve(2.0));
    case 33: return Repeat(2, [](double x) { return ExpDown(1.0 - x, 4.0); });
    case 34: return Repeat(2, LogUpCurve(4.0));
    case 35: return Repeat(2, [](double x) { return x < 0.5 ? 1.0 - ExpDown(2.0 * x, 4.0) : ExpDown(2.0 * x - 1.0, 4.0); });
    case 36: return Repeat(2, [](double x) { return x < 0.2 ? 1.0 - ExpDown(5.0 * x, 4.0) : ExpDown((x - 0.2) / 0.8, 6.0); });
    case 37: return Repeat(2, [](double x) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * x); });
    // Two triangles starting half way up: peaks at 45 and 225, troughs at 135
    // and 315.
    case 38: return Repeat(2, [](double x) { return Triangle()(std::fmod(x + 0.25, 1.0)); });
    case 39: return [](double x) { return (x < 1.0 / 3.0 ? 1.0 : 0.6) * Repeat(3, AttackRelease(0.05, 5.0))(x); };
    case 40: return [](double x) { return (x >= 1.0 / 3.0 && x < 2.0 / 3.0 ? 1.0 : 0.6) * Repeat(3, AttackRelease(0.05, 5.0))(x); };
    case 41: return [](double x) { return (x >= 2.0 / 3.0 ? 1.0 : 0.6) * Repeat(3, AttackRelease(0.05, 5.0))(x); };
    case 42: return Repeat(3, AttackRelease(0.02, 8.0));
    case 43: return Repeat(3, AttackRelease(0.15, 4.0));
    case 44: return Repeat(3, Pulse(0.5, 0.55));
    case 45: return Repeat(3, [](double x) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * x); });
    case 46: return Repeat(3, Pulse(0.3, 0.35));
    case 47: return Repeat(3, Triangle());
    case 48: return Repeat(4, AttackRelease(0.02, 8.0));
    case 49: return Repeat(4, AttackRelease(0.1, 4.0));
    case 50: return [](double x) { return (std::fmod(x * 4.0, 2.0) < 1.0 ? 1.0 : 0.5) * Repeat(4, AttackRelease(0.1, 2.0))(x); };
    case 51: return [](double x) { return (std::fmod(x * 4.0, 2.0) < 1.0 ? 1.0 : 0.5) * Repeat(4, AttackRelease(0.02, 8.0))(x); };
    case 52: return Repeat(4, Pulse(0.5, 0.55));
    case 53: return Repeat(4, [](double x) { return x < 0.5 ? 1.0 - ExpDown(2.0 * x, 4.0) : ExpDown(2.0 * x - 1.0, 4.0); });
    case 54: return Repeat(4, Triangle());
    default: return [](double) { return 0.0; };
    }
}

ShapeTables BuildShapeTables()
{
    ShapeTables tables{};
    for (int p = 0; p < kShapePoints; ++p) {
        tables[0][p] = 1.0f;
        tables[1][p] = p < 180 ? static_cast<float>(p) / 180.0f : static_cast<float>(360 - p) / 180.0f;
        tables[2][p] = p == 0 ? 0.0f : static_cast<float>(std::sin(p * M_PI / 180.0));
        tables[3][p] = static_cast<float>(359 - p) / 359.0f;
        tables[4][p] = static_cast<float>(p) / 359.0f;
        tables[55][p] = 0.0f;
    }
    for (int row = 5; row <= 54; ++row) {
        const Curve curve = ConstantRow(row);
        for (int p = 0; p < kShapePoints; ++p) {
            const double value = std::clamp(curve(p / 360.0), 0.0, 1.0);
            tables[row][p] = static_cast<float>(value);
        }
    }
    return tables;
}

} // namespace

const ShapeTables& GetShapeTables()
{
    static const ShapeTables tables = BuildShapeTables();
    return tables;
}

const PhaseDegreesParameterDescriptorTemplate<1>& GetPhaseDescriptor()
{
    static const PhaseDegreesParameterDescriptorTemplate<1> phase("Phase", nullptr, true, -180, 180);
    return phase;
}

ShapeDescriptors::ShapeDescriptors()
    : shape("Shape", kShapeTexts, kShapeStoredValues),
      shapeOffset("Shape Offset", nullptr, true, -1.0f, 1.0f),
      shapeLevel("Shape Level", nullptr, true, -2.0f, 2.0f),
      phase(GetPhaseDescriptor())
{
    GetShapeTables();
}

const ShapeDescriptors& GetShapeDescriptors()
{
    static const ShapeDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
