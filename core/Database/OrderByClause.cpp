/*
 * Builds an ORDER BY clause from column names, which SQL cannot take as bound parameters and which
 * therefore go into the text itself. That is why each name must pass a strict ASCII identifier
 * check first.
 */
#include "Database/OrderByClause.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

bool IsPlainIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

} // namespace

void AppendOrderByClause(std::string& statement, const std::vector<std::string>& columnNames, bool ascending)
{
    if (columnNames.empty())
        return;
    // All names are checked before the first append, so a bad name in last place still leaves the
    // statement unchanged when the exception is thrown.
    for (const std::string& name : columnNames) {
        if (!IsPlainIdentifier(name))
            throw Poco::InvalidArgumentException("An ORDER BY clause names no column with this name");
    }
    const char* direction = ascending ? " ASC" : " DESC";
    statement += " ORDER BY ";
    for (std::size_t i = 0; i < columnNames.size(); ++i) {
        if (i > 0)
            statement += ',';
        statement += columnNames[i];
        statement += direction;
    }
}

void AppendOrderByClause(SqlStatement& statement, const std::vector<std::string>& columnNames, bool ascending)
{
    // An empty column list leaves the clause empty, so an empty string is appended.
    std::string clause;
    AppendOrderByClause(clause, columnNames, ascending);
    statement.Append(clause);
}

} // namespace Quorvane
