/*
 * Answers small lookups on the sounds table, each with one SELECT of a single result column. The
 * methods turn column numbers into names through GetColumn and return before touching the output
 * if a number has no definition. Shared helpers then run the statement and read its rows into a
 * vector. Containers are cleared before the query runs, so one that throws leaves them empty,
 * while a single value stays as it was when no row matches.
 */
#include "Database/SoundDatabase.h"

#include "Database/SQLiteSession.h"

#include "Poco/Data/Extraction.h"

namespace Quorvane {

namespace {

using Poco::Data::Keywords::into;
using ColumnDefinition = SQLiteDatabase::ColumnDefinition;

// "SELECT <selectWords> <column> FROM <table>"; the column name comes from
// the column table.
SqlStatement SelectColumnFrom(const char* selectWords, const ColumnDefinition& column, const std::string& table)
{
    SqlStatement statement(selectWords);
    statement.Append(column.name).Append(" FROM ").Append(table);
    return statement;
}

// The values of the one column that `statement` selects.
template <class Value>
std::vector<Value> SelectValues(SQLiteSession& connection, const SqlStatement& statement)
{
    std::vector<Value> values;
    // One target is bound, so the statement must select exactly one column.
    connection.Execute(statement, into(values));
    return values;
}

// The first value that `statement` selects into `value`; false, `value` as
// it was, when it selects none.
template <class Value, class Target>
bool SelectFirstValue(SQLiteSession& connection, const SqlStatement& statement, Target& value)
{
    // Reads every row the statement gives, so a LIMIT has to be part of the statement itself.
    const std::vector<Value> values = SelectValues<Value>(connection, statement);
    if (values.empty())
        return false;
    value = values.front();
    return true;
}

// Adds the row ids that `statement` selects (ascending) to the set.
void AddRowIds(SQLiteSession& connection, const SqlStatement& statement, SparseSet<long>& ids)
{
    for (const Poco::Int64 row : SelectValues<Poco::Int64>(connection, statement))
        ids.Add(static_cast<long>(row));
}

} // namespace

void SoundDatabase::SelectRowIdsWhereLike(SparseSet<long>& ids, std::int32_t column, const std::string& text)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    ids.Clear();
    SqlStatement statement("SELECT rowid FROM ");
    statement.Append(tableName).Append(" WHERE ").Append(definition->name).Append(" LIKE ");
    // The "%" stands at the end alone, which makes this a prefix match: "Kick" finds "Kick 01" but
    // not "Big Kick", and an empty text finds each row whose column is not NULL.
    statement.AppendValue(text + "%").Append(" ORDER BY rowid");
    AddRowIds(RequireConnection(), statement, ids);
}

void SoundDatabase::SelectRowIdsWhereEquals(SparseSet<long>& ids, std::int32_t column, std::int64_t value)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    ids.Clear();
    SqlStatement statement("SELECT rowid FROM ");
    statement.Append(tableName).Append(" WHERE ").Append(definition->name).Append("=").AppendInteger(value);
    statement.Append(" ORDER BY rowid");
    AddRowIds(RequireConnection(), statement, ids);
}

bool SoundDatabase::SelectValueWhere(std::int32_t whereColumn, const std::string& text, std::int32_t selectedColumn,
    std::int64_t& value, std::int32_t orderColumn, std::int32_t limit)
{
    const ColumnDefinition* where = GetColumn(whereColumn);
    const ColumnDefinition* selected = GetColumn(selectedColumn);
    const ColumnDefinition* order = GetColumn(orderColumn);
    // The order column is checked even when it is 0, so column 0 needs a definition for an
    // unordered lookup to work.
    if (where == nullptr || selected == nullptr || order == nullptr)
        return false;
    SqlStatement statement = SelectColumnFrom("SELECT ", *selected, tableName);
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendValue(text);
    // 0 asks for no ordering, so this method cannot order by column 0; SQLite then decides which
    // match comes first.
    if (orderColumn != 0)
        statement.Append(" ORDER BY ").Append(order->name);
    // A limit of 0 or less adds no LIMIT. The first row is the result either way, so a limit above
    // 1 just bounds how many rows are read.
    if (limit > 0)
        statement.Append(" LIMIT ").AppendInteger(limit);
    return SelectFirstValue<Poco::Int64>(RequireConnection(), statement, value);
}

bool SoundDatabase::SelectTextWhere(
    std::int32_t whereColumn, const std::string& text, std::int32_t selectedColumn, std::string& value)
{
    const ColumnDefinition* where = GetColumn(whereColumn);
    const ColumnDefinition* selected = GetColumn(selectedColumn);
    if (where == nullptr || selected == nullptr)
        return false;
    SqlStatement statement = SelectColumnFrom("SELECT ", *selected, tableName);
    // One row is enough for one value; without ORDER BY, SQLite decides which of several matches
    // it is.
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendValue(text).Append(" LIMIT 1");
    return SelectFirstValue<std::string>(RequireConnection(), statement, value);
}

void SoundDatabase::SelectDistinctIntegers(std::int32_t column, std::vector<std::int64_t>& values)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    values.clear();
    const SqlStatement statement = SelectColumnFrom("SELECT DISTINCT ", *definition, tableName);
    // Read as Poco::Int64 and copied by range, which works whether or not that is the same type as
    // std::int64_t.
    const std::vector<Poco::Int64> found = SelectValues<Poco::Int64>(RequireConnection(), statement);
    values.assign(found.begin(), found.end());
}

void SoundDatabase::SelectDistinctText(std::int32_t column, std::set<std::string>& values)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    values.clear();
    const SqlStatement statement = SelectColumnFrom("SELECT DISTINCT ", *definition, tableName);
    const std::vector<std::string> found = SelectValues<std::string>(RequireConnection(), statement);
    // The set sorts the texts itself, so the query needs no ORDER BY.
    values.insert(found.begin(), found.end());
}

void SoundDatabase::SelectDistinctTextWhere(
    std::int32_t whereColumn, std::int64_t value, std::int32_t selectedColumn, std::set<std::string>& values)
{
    const ColumnDefinition* where = GetColumn(whereColumn);
    const ColumnDefinition* selected = GetColumn(selectedColumn);
    if (where == nullptr || selected == nullptr)
        return;
    values.clear();
    SqlStatement statement = SelectColumnFrom("SELECT DISTINCT ", *selected, tableName);
    // The condition and the result may use different columns, for example to get the distinct
    // collection names among the sounds of one data type.
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendInteger(value);
    const std::vector<std::string> found = SelectValues<std::string>(RequireConnection(), statement);
    values.insert(found.begin(), found.end());
}

} // namespace Quorvane
