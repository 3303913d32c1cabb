#pragma once

#include <cstdint>

#include <google/protobuf/repeated_field.h>

#include "Database/SparseSet.h"

namespace Quorvane {

// The form of row-id and index sets in the sound-library messages: a
// repeated integer field read as consecutive pairs (start, end), each the
// half-open range start <= id < end.
//
// Reading: the set starts empty; pairs are taken in order; a pair whose
// start is not below its end is skipped; a trailing odd value is ignored;
// every other pair is added, overlapping and touching ranges merging. So
// (5, 8), (1, 3), (3, 4), (9, 9) reads as [1, 4) and [5, 8).
//
// Writing: one pair per maximal range, ascending (the set's own boundary
// list); the field is emptied first.

// Row ids (64-bit).
SparseSet<long> ReadRowIdSet(const google::protobuf::RepeatedField<std::int64_t>& field);
void WriteRowIdSet(const SparseSet<long>& set, google::protobuf::RepeatedField<std::int64_t>* field);

// View indexes (32-bit).
SparseSet<int> ReadIndexSet(const google::protobuf::RepeatedField<std::int32_t>& field);
void WriteIndexSet(const SparseSet<int>& set, google::protobuf::RepeatedField<std::int32_t>* field);

} // namespace Quorvane
