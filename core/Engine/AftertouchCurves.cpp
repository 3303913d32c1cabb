/*
 * Builds eight lookup tables on first use and afterwards only reads them. Apply gets its table
 * through GetTable, which clamps the curve number, and then either reads one entry or blends two
 * neighbours.
 */
#include "Engine/AftertouchCurves.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {

namespace {

// The ends stay fixed for the exponents used here: 0 gives 0 and 127 gives 127. With exponent 2.0,
// pressure 64 gives 32.
AftertouchCurves::Table PowerCurve(double exponent)
{
    AftertouchCurves::Table table{};
    for (int p = 0; p < AftertouchCurves::kTableSize; ++p)
        table[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(std::lround(127.0 * std::pow(p / 127.0, exponent)));
    return table;
}

// Needs at least two steps, as it divides by steps - 1. With 12 steps, pressure 64 falls in step 6
// and gives 69, and the last step gives 127.
AftertouchCurves::Table SteppedCurve(int steps)
{
    AftertouchCurves::Table table{};
    for (int p = 0; p < AftertouchCurves::kTableSize; ++p) {
        const int step = p * steps / AftertouchCurves::kTableSize;
        table[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(std::lround(step * 127.0 / (steps - 1)));
    }
    return table;
}

AftertouchCurves::Table RandomCurve()
{
    AftertouchCurves::Table table{};
    std::uint32_t x = 0x5A61726Eu;
    // Starts at 1 so that entry 0 keeps its zero. The unsigned arithmetic wraps at 32 bits, which
    // makes the table the same in every run.
    for (int p = 1; p < AftertouchCurves::kTableSize; ++p) {
        x = x * 1103515245u + 12345u;
        table[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(1 + (x >> 16) % 127);
    }
    return table;
}

} // namespace

AftertouchCurves::AftertouchCurves()
    : mTables{PowerCurve(2.0), PowerCurve(1.5), PowerCurve(1.0), PowerCurve(0.7),
              PowerCurve(0.5), SteppedCurve(24), SteppedCurve(12), RandomCurve()}
{
}

const AftertouchCurves& AftertouchCurves::Get()
{
    static const AftertouchCurves curves;
    return curves;
}

const AftertouchCurves::Table& AftertouchCurves::GetTable(int curve) const
{
    return mTables[static_cast<std::size_t>(std::clamp(curve, 0, kCurveCount - 1))];
}

int AftertouchCurves::Apply(int curve, float pressure) const
{
    const Table& table = GetTable(curve);
    const float d = std::clamp(pressure, 0.0f, 127.0f);
    if (IsStepped(curve))
        return table[static_cast<std::size_t>(std::lround(d))];
    const int low = static_cast<int>(std::floor(d));
    // At a whole pressure both indexes are equal and the fraction is 0, so 127 does not read past
    // the table.
    const int high = static_cast<int>(std::ceil(d));
    const float fraction = d - static_cast<float>(low);
    const float value = table[static_cast<std::size_t>(low)] +
                        (table[static_cast<std::size_t>(high)] - table[static_cast<std::size_t>(low)]) * fraction;
    return static_cast<int>(std::lround(value));
}

} // namespace Quorvane
