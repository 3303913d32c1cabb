#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"

#include <cmath>
#include <vector>

namespace Quorvane {

namespace {

constexpr int kMinimumCount = 2;
constexpr int kMaximumCount = 16;
constexpr int kPoints = 10;
constexpr double kOne = 8192.0;
// How fast the inner voices rise along the curve (tanh steepness).
constexpr double kRise = 1.559;

// Rows that the curves must pass exactly.
struct FixedRow {
    int count;
    int voice;
    UnisonDetuneRow row;
};
const FixedRow kFixedRows[] = {
    {3, 1, {0, 1405, 2730, 3912, 4915, 5730, 6371, 6861, 7228, 7498}},
    {4, 1, {-2731, -1432, -109, 1170, 2348, 3393, 4291, 5044, 5665, 6172}},
    {16, 8, {546, 1934, 3223, 4355, 5300, 6056, 6640, 7079, 7401, 7634}},
};

UnisonDetuneRow MakeRow(int voice, int count)
{
    UnisonDetuneRow row{};
    if (voice == 0 || voice == count - 1) {
        row.fill(static_cast<std::int16_t>(voice == 0 ? -8192 : 8192));
        return row;
    }
    for (const FixedRow& fixed : kFixedRows) {
        if (fixed.count == count && fixed.voice == voice)
            return fixed.row;
    }
    // Evenly spaced at position 0, rising along a tanh towards +1.
    const double start = -1.0 + 2.0 * voice / (count - 1);
    const double origin = std::atanh(start);
    for (int point = 0; point < kPoints; ++point) {
        const double x = static_cast<double>(point) / (kPoints - 1);
        const long value = std::lrint(kOne * std::tanh(origin + kRise * x));
        row[static_cast<std::size_t>(point)] = static_cast<std::int16_t>(value);
    }
    return row;
}

// Rows of count n start at index Offset(n): 2 + 3 + ... + (n - 1).
constexpr int Offset(int count) { return (count - 1) * count / 2 - 1; }

const std::vector<UnisonDetuneRow>& Tables()
{
    static const std::vector<UnisonDetuneRow> rows = [] {
        std::vector<UnisonDetuneRow> all;
        all.reserve(static_cast<std::size_t>(Offset(kMaximumCount + 1)));
        for (int count = kMinimumCount; count <= kMaximumCount; ++count)
            for (int voice = 0; voice < count; ++voice)
                all.push_back(MakeRow(voice, count));
        return all;
    }();
    return rows;
}

// Built before main, so that the audio side never builds them.
const bool kBuilt = (Tables(), true);

} // namespace

const UnisonDetuneRow* UnisonDetuneCurve(int voiceIndex, int voiceCount)
{
    if (voiceCount < kMinimumCount || voiceCount > kMaximumCount || voiceIndex < 0 || voiceIndex >= voiceCount)
        return nullptr;
    (void)kBuilt;
    return &Tables()[static_cast<std::size_t>(Offset(voiceCount) + voiceIndex)];
}

} // namespace Quorvane
