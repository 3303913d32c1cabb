#pragma once

#include "Database/SQLiteDatabase.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "Database/SqlStatement.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>

namespace Quorvane {

// The statements of a table-mode sound-database view, built once per change
// of its read columns or conditions. Every text of the conditions (genre,
// categories, tags, keyword pattern, collection names, product, additional
// types) is a bound value of rowIdQuery; integers stand in the text in
// decimal, names come from the table's column definitions.
struct SoundDatabaseViewQueries {
    // "SELECT rowid FROM table [WHERE ...] ORDER BY ...": the result's row
    // ids in view order.
    SqlStatement rowIdQuery;
    // "SELECT columns FROM table WHERE rowid IN": a page appends its
    // parenthesised row-id list and orderClause. Holds no values.
    SqlStatement recordQueryPrefix;
    // " ORDER BY ...": the sort keys, then ID ascending. Holds no values.
    SqlStatement orderClause;
};

// Builds the view's statements over `database`'s table and columns.
//
// Search: every condition that is set must hold; an empty text or list and
// an absent sub-message set none. A data-type list that holds
// DATA_TYPE_UNKNOWN also matches rows whose stored type lies outside 0..19
// (they read as unknown). An instrument entry with both categories empty
// matches every record, so the instrument condition is left out when any
// entry is such. Keyword "%" and "_" keep their LIKE meaning.
//
// Sort: ORDER_DEFAULT sorts ascending; bank and program keeps the records in
// the program bank first in either direction; keys outside the enumeration
// add nothing; ID ascending closes every order. Text columns compare without
// letter case.
//
// Read columns: none means "*"; ids that the database does not answer are
// left out; when none is left the prefix selects "ID" alone.
SoundDatabaseViewQueries BuildSoundDatabaseViewQueries(const SQLiteDatabase& database,
    const google::protobuf::RepeatedField<std::int32_t>& readColumns,
    const ZarnProtocolMessage::SoundDatabase::SortCondition& sortCondition,
    const ZarnProtocolMessage::SoundDatabase::SearchCondition& searchCondition);

} // namespace Quorvane
