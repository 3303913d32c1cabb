/*
 * Builds the table of row pointers in a constant expression, so entry n already points at curve
 * n's first sample before any dynamic initialiser runs.
 */
#include "Modules/Effects/WaveShaper/WaveShaperCurveTables.h"

namespace Quorvane {

namespace {

constexpr std::array<const float*, kWaveShaperCurveCount> MakeCurveTable()
{
    std::array<const float*, kWaveShaperCurveCount> table{};
    for (int entry = 0; entry < kWaveShaperCurveCount; ++entry)
        table[entry] = kWaveShaperCurves[entry];
    return table;
}

} // namespace

const std::array<const float*, kWaveShaperCurveCount> kWaveShaperCurveTable = MakeCurveTable();

} // namespace Quorvane
