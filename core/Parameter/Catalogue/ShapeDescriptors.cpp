/*
 * Fills a table of 56 curves with 360 points each and builds the descriptors that choose, offset,
 * scale and shift a shape. Texts, stored values and curve rows share one position index, so the
 * three must change together. Building ShapeDescriptors also fills the curves, and later calls
 * reuse both.
 */
#include "Parameter/Catalogue/ShapeDescriptors.h"

#include <algorithm>
#include <cmath>

#include "Parameter/Catalogue/StoredShapeCurves.h"

namespace Quorvane {

namespace {

// BuildShapeTables writes rows 0 to 4 and 55 by number, so moving those texts means renumbering
// there. Too few texts would still compile and leave null pointers at the end.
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

ShapeTables BuildShapeTables()
{
    // The braces zero every point, so a row with neither a formula nor a stored curve stays flat
    // at 0.
    ShapeTables tables{};
    for (int p = 0; p < kShapePoints; ++p) {
        tables[0][p] = 1.0f;
        // Rises from 0 to 1 at 180 and falls to 1/180 at 359; the 0 comes with point 0 of the next
        // cycle.
        tables[1][p] = p < 180 ? static_cast<float>(p) / 180.0f : static_cast<float>(360 - p) / 180.0f;
        tables[2][p] = p == 0 ? 0.0f : static_cast<float>(std::sin(p * M_PI / 180.0));
        // Dividing by 359 rather than 360 lets both saws reach 0 and 1 exactly within the row.
        tables[3][p] = static_cast<float>(359 - p) / 359.0f;
        tables[4][p] = static_cast<float>(p) / 359.0f;
        tables[55][p] = 0.0f;
    }
    // The drawn rows: each shape's curve as its stored enumerator keeps it.
    for (int row = 0; row < kShapeCount; ++row) {
        // The lookup goes by stored value, not row: row 5 asks for 20. A negative index leaves the
        // row as it is; otherwise the copy replaces whatever the loop above wrote, so this pass
        // must come second.
        const int curve = StoredShapeCurveIndex(kShapeStoredValues[static_cast<std::size_t>(row)]);
        if (curve >= 0)
            std::copy(kStoredShapeCurves[curve], kStoredShapeCurves[curve] + kShapePoints, tables[row].begin());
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
    // ShapeDescriptors keeps a reference to this object. It is complete before that set is, so it
    // is also destroyed after it.
    static const PhaseDegreesParameterDescriptorTemplate<1> phase("Phase", nullptr, true, -180, 180);
    return phase;
}

ShapeDescriptors::ShapeDescriptors()
    : shape("Shape", kShapeTexts, kShapeStoredValues),
      shapeOffset("Shape Offset", nullptr, true, -1.0f, 1.0f),
      shapeLevel("Shape Level", nullptr, true, -2.0f, 2.0f),
      phase(GetPhaseDescriptor())
{
    // The result is dropped: the call is there to fill the curves now rather than at their first
    // reader.
    GetShapeTables();
}

const ShapeDescriptors& GetShapeDescriptors()
{
    static const ShapeDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
