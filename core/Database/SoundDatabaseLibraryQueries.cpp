#include "Database/SoundDatabase.h"

#include "Database/SQLiteSession.h"

#include "Poco/Data/Extraction.h"

namespace Quorvane {

namespace {

using Poco::Data::Keywords::into;

// Row ids into a set; the statement answers them ascending.
void AddRowIds(const std::vector<Poco::Int64>& rows, SparseSet<long>& ids)
{
    for (const Poco::Int64 row : rows)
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
    statement.AppendValue(text + "%").Append(" ORDER BY rowid");
    std::vector<Poco::Int64> rows;
    RequireConnection().Execute(statement, into(rows));
    AddRowIds(rows, ids);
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
    std::vector<Poco::Int64> rows;
    RequireConnection().Execute(statement, into(rows));
    AddRowIds(rows, ids);
}

bool SoundDatabase::SelectValueWhere(std::int32_t whereColumn, const std::string& text, std::int32_t selectedColumn,
    std::int64_t& value, std::int32_t orderColumn, std::int32_t limit)
{
    const ColumnDefinition* where = GetColumn(whereColumn);
    const ColumnDefinition* selected = GetColumn(selectedColumn);
    const ColumnDefinition* order = GetColumn(orderColumn);
    if (where == nullptr || selected == nullptr || order == nullptr)
        return false;
    SqlStatement statement("SELECT ");
    statement.Append(selected->name).Append(" FROM ").Append(tableName);
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendValue(text);
    if (orderColumn != 0)
        statement.Append(" ORDER BY ").Append(order->name);
    if (limit > 0)
        statement.Append(" LIMIT ").AppendInteger(limit);
    std::vector<Poco::Int64> values;
    RequireConnection().Execute(statement, into(values));
    if (values.empty())
        return false;
    value = values.front();
    return true;
}

bool SoundDatabase::SelectTextWhere(
    std::int32_t whereColumn, const std::string& text, std::int32_t selectedColumn, std::string& value)
{
    const ColumnDefinition* where = GetColumn(whereColumn);
    const ColumnDefinition* selected = GetColumn(selectedColumn);
    if (where == nullptr || selected == nullptr)
        return false;
    SqlStatement statement("SELECT ");
    statement.Append(selected->name).Append(" FROM ").Append(tableName);
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendValue(text).Append(" LIMIT 1");
    std::vector<std::string> values;
    RequireConnection().Execute(statement, into(values));
    if (values.empty())
        return false;
    value = values.front();
    return true;
}

void SoundDatabase::SelectDistinctIntegers(std::int32_t column, std::vector<std::int64_t>& values)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    values.clear();
    SqlStatement statement("SELECT DISTINCT ");
    statement.Append(definition->name).Append(" FROM ").Append(tableName);
    std::vector<Poco::Int64> found;
    RequireConnection().Execute(statement, into(found));
    values.assign(found.begin(), found.end());
}

void SoundDatabase::SelectDistinctText(std::int32_t column, std::set<std::string>& values)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    values.clear();
    SqlStatement statement("SELECT DISTINCT ");
    statement.Append(definition->name).Append(" FROM ").Append(tableName);
    std::vector<std::string> found;
    RequireConnection().Execute(statement, into(found));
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
    SqlStatement statement("SELECT DISTINCT ");
    statement.Append(selected->name).Append(" FROM ").Append(tableName);
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendInteger(value);
    std::vector<std::string> found;
    RequireConnection().Execute(statement, into(found));
    values.insert(found.begin(), found.end());
}

} // namespace Quorvane
