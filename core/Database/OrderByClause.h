#pragma once

#include "Database/SqlStatement.h"

#include <string>
#include <vector>

namespace Quorvane {

// Appends " ORDER BY a ASC,b ASC" ("DESC" when not ascending; one direction
// for all columns); nothing for an empty list. The names are column names
// of a table's constant column list. A name that is not a plain SQL
// identifier (letters, digits and "_", not beginning with a digit) appends
// nothing and throws Poco::InvalidArgumentException.
void AppendOrderByClause(std::string& statement, const std::vector<std::string>& columnNames, bool ascending);
void AppendOrderByClause(SqlStatement& statement, const std::vector<std::string>& columnNames, bool ascending);

} // namespace Quorvane
