#pragma once

#include "Database/SparseSet.h"
#include "Database/SqlStatement.h"

#include <cstdint>

namespace Quorvane {

// Appends a condition that holds for exactly the row ids of `ids`, for a
// single statement: "rowid BETWEEN first AND last" for each run of at least
// `minRangeLength` ids, "rowid IN(a,b,...)" for the isolated ids in lists of
// at most `maxIdsPerList` (a list is closed once full, the rest comes last),
// the terms joined by " OR ". Its length grows with the set's intervals, not
// with its ids; long conditions are grouped in parentheses so that SQLite's
// expression depth stays far below its limit. An empty set gives
// "rowid IN()", which holds for no row. The ids are written in decimal; no
// value is bound.
void AppendRowIdCondition(SqlStatement& statement, const SparseSet<long>& ids,
    std::int32_t minRangeLength, std::int32_t maxIdsPerList);

} // namespace Quorvane
