/*
 * Looks up the text of one column by the value of another. Both methods build their statement in
 * the same order: the select with the head of its condition, the value, then order and limit. A
 * column without a definition ends the call before a statement runs and leaves the caller's output
 * as it was.
 */
#include "Database/SoundDatabase.h"

#include "Database/SQLiteSession.h"

#include "Poco/Data/Extraction.h"

namespace Quorvane {

namespace {

using Poco::Data::Keywords::into;

// "SELECT select FROM table WHERE where=" with the condition's value still to
// come; false (nothing built) when a column has no definition.
bool BeginSelectColumnWhere(const SQLiteDatabase& database, std::int32_t whereColumn, std::int32_t selectColumn,
    SqlStatement& statement)
{
    const SQLiteDatabase::ColumnDefinition* where = database.GetColumn(whereColumn);
    const SQLiteDatabase::ColumnDefinition* select = database.GetColumn(selectColumn);
    if (where == nullptr || select == nullptr)
        return false;
    statement.Append("SELECT ").Append(select->name).Append(" FROM ").Append(database.GetTableName());
    statement.Append(" WHERE ").Append(where->name).Append("=");
    return true;
}

// " ORDER BY column" and " LIMIT n" where asked for; false for an order
// column without a definition.
bool AppendOrderAndLimit(const SQLiteDatabase& database, std::int32_t orderColumn, std::int32_t limit,
    SqlStatement& statement)
{
    // Here 0 means no order, so rows can't be ordered by column 0 through these methods.
    if (orderColumn != 0) {
        const SQLiteDatabase::ColumnDefinition* order = database.GetColumn(orderColumn);
        if (order == nullptr)
            return false;
        statement.Append(" ORDER BY ").Append(order->name);
    }
    // Zero adds no clause. A negative limit is written as it is, and SQLite takes it as no upper
    // bound.
    if (limit != 0)
        statement.Append(" LIMIT ").AppendInteger(limit);
    return true;
}

} // namespace

void SoundDatabase::SelectColumnWhereNumber(std::int32_t whereColumn, std::int64_t number, std::int32_t selectColumn,
    std::string& result, std::int32_t orderColumn, std::int32_t limit)
{
    SqlStatement statement;
    if (!BeginSelectColumnWhere(*this, whereColumn, selectColumn, statement))
        return;
    statement.AppendInteger(number);
    if (!AppendOrderAndLimit(*this, orderColumn, limit, statement))
        return;
    // Fetches all matching rows but keeps the first, so a limit of 1 saves work. Without a match
    // result keeps its old value.
    std::vector<std::string> texts;
    RequireConnection().Execute(statement, into(texts));
    if (!texts.empty())
        result = texts.front();
}

void SoundDatabase::SelectColumnWhereText(std::int32_t whereColumn, const std::string& text,
    std::int32_t selectColumn, std::vector<std::string>& results, std::int32_t orderColumn, std::int32_t limit)
{
    SqlStatement statement;
    if (!BeginSelectColumnWhere(*this, whereColumn, selectColumn, statement))
        return;
    statement.AppendValue(BoundValue(text));
    if (!AppendOrderAndLimit(*this, orderColumn, limit, statement))
        return;
    // Cleared once the statement is complete: an unknown column keeps the old results, while a
    // query without a match leaves the list empty.
    results.clear();
    RequireConnection().Execute(statement, into(results));
}

} // namespace Quorvane
