#pragma once

#include <array>

#include "SubRate/Components/Filter/FilterConstexprMath.h"

namespace Quorvane {

// The pole coefficient tables of the simple (cascade) low-pass models, for
// 48000 Hz: entry i holds the pole a of each one-pole stage for the cutoff
// note i - 4 (notes -4 .. 139, note 69 = 440 Hz). Constant data built at
// compile time.
//
// Up to the rule limit (note 63 for two stages, 54 for four) an entry is
// a = (1 - t) / (1 + t), t = tan(pi fc / 48000), with
// fc = 440 x 2^((note - 69) / 12) / sqrt(2^(1/N) - 1), which puts the -3 dB
// point of N cascaded stages on the note's frequency. Above the limit the
// entries pass through fixed rows (those of the instrument's tables, which
// keep the highest cutoffs below Nyquist); the entries between those rows
// are a monotone cubic (Fritsch-Carlson) interpolation through the rule's
// entries up to the limit and the fixed rows, so the table decreases
// monotonically and stays above -1. The last two entries are equal, so an
// interpolation at note 138 finds a right neighbour.
namespace CascadeLowPassFilterTables {

inline constexpr int kSize = 144;
inline constexpr int kLowestNote = -4;
inline constexpr int kHighestNote = 138;

using Table = std::array<float, kSize>;

struct FixedRow {
    int index;
    double twoStages;
    double fourStages;
};

inline constexpr FixedRow kFixedRows[] = {
    {60, 0.958637, 0.9394},     {72, 0.918935, 0.882344},   {84, 0.84408, 0.777616},
    {96, 0.709979, 0.598788},   {108, 0.488869, 0.326306},  {120, 0.161548, -0.032898},
    {132, -0.296029, -0.462939}, {138, -0.628443, -0.732788}, {140, -0.779655, -0.845563},
    {141, -0.869598, -0.909964}, {142, -0.958731, -0.97192},
};

// The last note (and index) at which the rule gives the entry.
constexpr int RuleLimitNote(int stages) { return stages == 2 ? 63 : 54; }

constexpr double RulePole(int stages, double note)
{
    using namespace FilterConstexprMath;
    const double spread = SquareRoot(Exp2(1.0 / stages) - 1.0);
    const double cutoff = 440.0 * Exp2((note - 69.0) / 12.0) / spread;
    const double t = Tangent(kPi * cutoff / 48000.0);
    return (1.0 - t) / (1.0 + t);
}

constexpr Table Build(int stages)
{
    // Knots: every index up to the rule limit, then the fixed rows above it.
    constexpr int kMaxKnots = kSize;
    double x[kMaxKnots] = {};
    double y[kMaxKnots] = {};
    int count = 0;
    const int limitIndex = RuleLimitNote(stages) - kLowestNote;
    for (int i = 0; i <= limitIndex; ++i) {
        x[count] = i;
        y[count] = RulePole(stages, i + kLowestNote);
        ++count;
    }
    for (const FixedRow& row : kFixedRows) {
        if (row.index <= limitIndex)
            continue;
        x[count] = row.index;
        y[count] = stages == 2 ? row.twoStages : row.fourStages;
        ++count;
    }

    double secant[kMaxKnots] = {};
    for (int k = 0; k + 1 < count; ++k)
        secant[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
    double slope[kMaxKnots] = {};
    slope[0] = secant[0];
    slope[count - 1] = secant[count - 2];
    for (int k = 1; k + 1 < count; ++k) {
        if (secant[k - 1] * secant[k] <= 0.0) {
            slope[k] = 0.0;
            continue;
        }
        const double before = x[k] - x[k - 1];
        const double after = x[k + 1] - x[k];
        const double w1 = 2.0 * after + before;
        const double w2 = after + 2.0 * before;
        slope[k] = (w1 + w2) / (w1 / secant[k - 1] + w2 / secant[k]);
    }

    Table table{};
    int k = 0;
    for (int i = 0; i < kSize - 1; ++i) {
        while (k + 2 < count && x[k + 1] <= i)
            ++k;
        const double h = x[k + 1] - x[k];
        const double s = (i - x[k]) / h;
        const double s2 = s * s;
        const double s3 = s2 * s;
        const double value = (2 * s3 - 3 * s2 + 1) * y[k] + (s3 - 2 * s2 + s) * h * slope[k] +
                             (-2 * s3 + 3 * s2) * y[k + 1] + (s3 - s2) * h * slope[k + 1];
        table[i] = static_cast<float>(value);
    }
    table[kSize - 1] = table[kSize - 2];
    return table;
}

inline constexpr Table kTwoStages = Build(2);
inline constexpr Table kFourStages = Build(4);

constexpr const Table& ForStages(int stages) { return stages == 2 ? kTwoStages : kFourStages; }

} // namespace CascadeLowPassFilterTables

} // namespace Quorvane
