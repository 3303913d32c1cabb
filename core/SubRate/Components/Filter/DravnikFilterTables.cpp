#include "SubRate/Components/Filter/DravnikFilterTables.h"

#include <cmath>

#include "SubRate/Components/Filter/MonotoneTableFill.h"
#include "SubRate/Components/Filter/ZR90FilterTables.h"

namespace Quorvane {

// The b column between its given rows is the monotone cubic through the
// logarithms of -b (MonotoneTableFill.h): b grows roughly exponentially with
// the note, so the curve is smooth in that measure, stays negative and is
// monotone between neighbouring rows.
DravnikFilterTables DravnikFilterTables::Build()
{
    DravnikFilterTables tables{};
    const ZR90FilterTables zr90 = ZR90FilterTables::Build();
    for (int i = 0; i < ZR90FilterTables::kPitchEntries; ++i)
        tables.stageCoefficient[i] = zr90.lowPassPreFilter[i];
    tables.stageCoefficient[129] = tables.stageCoefficient[128];

    const TableRow given[] = {
        {0, -0.00046474},  {1, -0.0004987047}, {2, -0.0004790117}, {10, -0.0007570206}, {30, -0.002408351},
        {50, -0.007686788}, {60, -0.01378123},  {70, -0.02483413},  {80, -0.04518216},  {90, -0.08369766},
        {100, -0.1601611}, {110, -0.3211381},  {115, -0.460013},   {120, -0.6501081},  {125, -0.8679355},
        {127, -0.9419926}, {128, -0.9704076},
    };
    constexpr int kRows = static_cast<int>(std::size(given));
    TableRow logRows[kRows];
    for (int k = 0; k < kRows; ++k)
        logRows[k] = {given[k].index, std::log(-given[k].value)};
    float logColumn[kCoefficientEntries];
    FillMonotoneThroughRows(logColumn, logRows, kRows);
    for (int i = 0; i <= 128; ++i)
        tables.allPassCoefficient[i] = static_cast<float>(-std::exp(double(logColumn[i])));
    for (const TableRow& row : given)
        tables.allPassCoefficient[row.index] = static_cast<float>(row.value);
    tables.allPassCoefficient[129] = tables.allPassCoefficient[128];

    tables.saturation[0] = 1.0f;
    for (int i = 1; i < kSaturationEntries; ++i) {
        const double v = i / 2000.0;
        tables.saturation[i] = static_cast<float>(std::tanh(4.0 * v) / (4.0 * v));
    }
    // The steps in float, as an interpolation between two entries takes them.
    for (int i = 0; i + 1 < kSaturationEntries; ++i) {
        tables.saturationSegments[2 * i] = tables.saturation[i];
        tables.saturationSegments[2 * i + 1] = tables.saturation[i + 1] - tables.saturation[i];
    }
    float* last = &tables.saturationSegments[2 * (kSaturationEntries - 1)];
    last[0] = last[-2] + 1.0f * last[-1];
    last[1] = 0.0f;
    return tables;
}

namespace {

const DravnikFilterTables kTables = DravnikFilterTables::Build();

} // namespace

const DravnikFilterTables& DravnikFilterTables::Get()
{
    return kTables;
}

} // namespace Quorvane
