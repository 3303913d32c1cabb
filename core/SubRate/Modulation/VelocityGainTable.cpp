/*
 * Builds the velocity gain table once, from a few given points, and serves clamped lookups from
 * it. Build computes a slope at each point, limits the slopes so that the curve cannot overshoot,
 * evaluates the cubic at each index and finally writes the given values over the computed ones.
 */
#include "SubRate/Modulation/VelocityGainTable.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {

namespace {

// x is a table index, so it must be a whole number from 0 to 128; y is the gain there.
struct Point {
    double x;
    double y;
};

// The given entries; the rest follows a monotone piecewise cubic (Hermite
// with Fritsch-Carlson slopes) through them.
constexpr Point kPoints[] = {
    {2.0, 0.003662165}, {16.0, 0.005814},  {32.0, 0.020157168}, {64.0, 0.13264668},
    {96.0, 0.43563},    {100.0, 0.4915999}, {112.0, 0.68809},   {127.0, 1.0},
};
constexpr int kPointCount = static_cast<int>(sizeof(kPoints) / sizeof(kPoints[0]));

// The points must rise strictly in both x and y, because the code divides by the x distances and
// by the secants.
std::array<float, VelocityGainTable::kEntryCount> Build()
{
    double secant[kPointCount - 1];
    for (int i = 0; i + 1 < kPointCount; ++i)
        secant[i] = (kPoints[i + 1].y - kPoints[i].y) / (kPoints[i + 1].x - kPoints[i].x);
    double slope[kPointCount];
    slope[0] = secant[0];
    slope[kPointCount - 1] = secant[kPointCount - 2];
    for (int i = 1; i + 1 < kPointCount; ++i)
        slope[i] = secant[i - 1] * secant[i] <= 0.0 ? 0.0 : (secant[i - 1] + secant[i]) / 2.0;
    for (int i = 0; i + 1 < kPointCount; ++i) {
        const double a = slope[i] / secant[i];
        const double b = slope[i + 1] / secant[i];
        const double h = a * a + b * b;
        // Limits both slopes of an interval to keep it monotone. In the first interval the ratios
        // are 1 and about 3.42, so h is about 12.7 and both slopes shrink by about 0.84.
        if (h > 9.0) {
            const double t = 3.0 / std::sqrt(h);
            slope[i] = t * a * secant[i];
            slope[i + 1] = t * b * secant[i];
        }
    }

    std::array<float, VelocityGainTable::kEntryCount> table{};
    for (int v = 0; v < VelocityGainTable::kEntryCount; ++v) {
        // Indexes outside the points take the nearest end: 0 and 1 are evaluated at 2, and 128 at
        // 127.
        const double x = std::clamp(static_cast<double>(v), kPoints[0].x, kPoints[kPointCount - 1].x);
        int i = 0;
        while (i + 2 < kPointCount && x > kPoints[i + 1].x)
            ++i;
        const double width = kPoints[i + 1].x - kPoints[i].x;
        // Position within the interval, 0 to 1: index 48 lies between 32 and 64, so t is 0.5 and
        // the result about 0.059.
        const double t = (x - kPoints[i].x) / width;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double y = (2 * t3 - 3 * t2 + 1) * kPoints[i].y + (t3 - 2 * t2 + t) * width * slope[i] +
                         (-2 * t3 + 3 * t2) * kPoints[i + 1].y + (t3 - t2) * width * slope[i + 1];
        table[static_cast<std::size_t>(v)] = static_cast<float>(y);
    }
    // The given entries exactly.
    for (const Point& point : kPoints)
        table[static_cast<std::size_t>(point.x)] = static_cast<float>(point.y);
    table[0] = table[1] = table[2];
    table[128] = 1.0f;
    return table;
}

const std::array<float, VelocityGainTable::kEntryCount> kTable = Build();

} // namespace

float VelocityGainTable::Get(int index)
{
    // Any int is accepted: -5 reads entry 0 and 200 reads entry 128.
    return kTable[static_cast<std::size_t>(std::clamp(index, 0, kEntryCount - 1))];
}

const std::array<float, VelocityGainTable::kEntryCount>& VelocityGainTable::GetEntries()
{
    return kTable;
}

} // namespace Quorvane
