#include "SubRate/Components/Modulator/EG/EGCurveTable.h"

namespace Quorvane {

namespace {

using Table = std::array<std::array<float, EGCurveTable::kPointCount>, EGCurveTable::kCurveCount>;

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn1p5 = 0.40546510810816438198;

// e^x for the small negative arguments of the table, at compile time: x =
// m ln 2 + r with |r| <= ln 2 / 2, e^r by its series.
constexpr double CompileTimeExp(double x)
{
    int m = 0;
    while (x < -0.5 * kLn2) {
        x += kLn2;
        --m;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 24; ++n) {
        term *= x / n;
        sum += term;
    }
    for (; m < 0; ++m)
        sum *= 0.5;
    return sum;
}

constexpr Table BuildTable()
{
    Table table{};
    for (int c = 0; c < EGCurveTable::kCurveCount; ++c) {
        const double k = c == 0 ? kLn1p5 : c * kLn2;
        const double end = 1.0 - CompileTimeExp(-k);
        for (int i = 0; i <= 1024; ++i)
            table[c][i] = static_cast<float>((1.0 - CompileTimeExp(-k * i / 1024.0)) / end);
        table[c][1025] = 1.0f;
    }
    return table;
}

} // namespace

constinit const Table EGCurveTable::kPoints = BuildTable();

} // namespace Quorvane
