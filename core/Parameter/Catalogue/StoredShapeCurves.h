#pragma once

#include "Parameter/Catalogue/ShapeDescriptors.h"

namespace Quorvane {

// The Shape lane's fifty drawn curves (the shape table's rows that no formula
// makes), in the order of their stored Shape enumerators 5 .. 25 and
// 27 .. 55, each at the whole degrees 0 .. 359. Written by
// tools/ShapeTableWriter (StoredShapeCurves.cpp); GetShapeTables copies each
// to the row of the shape that stores its enumerator.
constexpr int kStoredShapeCurveCount = 50;
extern const float kStoredShapeCurves[kStoredShapeCurveCount][kShapePoints];

// The curve of a stored Shape enumerator; -1 for one without a drawn curve
// (the formula shapes' 0 .. 4 and 99, the unused 26).
constexpr int StoredShapeCurveIndex(int enumerator)
{
    if (enumerator >= 5 && enumerator <= 25)
        return enumerator - 5;
    if (enumerator >= 27 && enumerator <= 55)
        return enumerator - 6;
    return -1;
}

} // namespace Quorvane
