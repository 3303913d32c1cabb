/*
 * Builds four falloff tables once at start-up and serves single factors from them, together with
 * the capture constants of the same contour. Both lookups share one contour order, so a row of the
 * capture list belongs to the table with the same number.
 */
#include "SubRate/Components/Modulator/GryzePhysics/GryzePhysicsContourTables.h"

#include <array>
#include <cmath>

namespace Quorvane::GryzePhysicsContourTables {

namespace {

using Table = std::array<float, kTableSize>;

std::array<Table, kContourCount> MakeTables()
{
    std::array<Table, kContourCount> tables{};
    for (int i = 0; i < kTableSize; ++i) {
        // Counting from 1 keeps the divisions and the logarithm finite at index 0.
        const double n = i + 1.0;
        tables[0][i] = static_cast<float>(i == 0 ? 0.5 : 1.0 / (n * n));
        tables[1][i] = static_cast<float>(1.0 / (10.0 * n));
        tables[2][i] = static_cast<float>(1.0 / (300.0 + 100.0 * std::log(n)));
        tables[3][i] = static_cast<float>(i == 0 ? 0.0 : (i == 1 ? 0.95 : 10.0 / (n * n * n)));
    }
    return tables;
}

// Built during static initialisation, so the audio side only reads.
const std::array<Table, kContourCount> kTables = MakeTables();

constexpr Capture kCaptures[kContourCount] = {
    {4, 0.0008f, 0.9975f},
    {4, 0.0008f, 0.999f},
    {4, 0.0008f, 0.9995f},
    {4, 0.0016f, 0.991f},
};

} // namespace

float Factor(int contour, int index)
{
    // Masking wraps instead of clamping: index 128 would read entry 0.
    return kTables[static_cast<std::size_t>(contour & 3)][static_cast<std::size_t>(index & (kTableSize - 1))];
}

const Capture& CaptureOf(int contour)
{
    return kCaptures[contour & 3];
}

} // namespace Quorvane::GryzePhysicsContourTables
