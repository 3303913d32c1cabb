/*
 * Reads records, ids, uuids and names from the sounds table by condition, and passes chosen column
 * values on for an update of a set of rows. The methods build an SqlStatement from the column
 * names that GetColumn supplies and from values appended at their place in the text, then run it
 * on the connection. Uuids are stored as base-64 text, so methods that return them read texts
 * first and decode them afterwards. Where the code must know whether more rows follow, or walks a
 * list, it prepares a Poco statement and fetches one row per execute.
 */
#include "Database/SoundDatabase.h"

#include "Database/OrderByClause.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"
#include "Database/UuidText.h"

#include "Poco/Data/Extraction.h"
#include "Poco/Data/Range.h"
#include "Poco/Data/Statement.h"

#include <cstdio>
#include <map>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Poco::Data::Keywords::into;

// Decimal numbers separated by ",": "1,2,3".
void AppendIntegerList(SqlStatement& statement, const std::vector<std::int32_t>& numbers)
{
    // An empty list appends nothing, so the callers write their IN condition only when there are
    // numbers to put in it.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            statement.Append(",");
        statement.AppendInteger(numbers[i]);
    }
}

// One placeholder per text, separated by ",", the texts bound in set order.
void AppendTextList(SqlStatement& statement, const std::set<std::string>& texts)
{
    bool first = true;
    for (const std::string& text : texts) {
        if (!first)
            statement.Append(",");
        first = false;
        statement.AppendValue(BoundValue(text));
    }
}

} // namespace

bool SoundDatabase::SelectRecordsWhere(std::int32_t column, std::int64_t value, Record& record)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return false;
    SqlStatement statement("SELECT * FROM ");
    statement.Append(tableName).Append(" WHERE ").Append(definition->name).Append("=").AppendInteger(value);
    return SelectFirstRecord(statement, record);
}

bool SoundDatabase::SelectRecordsWhereText(std::int32_t column, const std::string& value, Record& record)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return false;
    SqlStatement statement("SELECT * FROM ");
    statement.Append(tableName).Append(" WHERE ").Append(definition->name).Append("=").AppendValue(value);
    return SelectFirstRecord(statement, record);
}

bool SoundDatabase::SelectFirstRecord(const SqlStatement& statement, Record& record)
{
    std::vector<Record> records;
    // Each row fills a whole Record, which is why the callers select "*". All matches are read,
    // though just the first is kept.
    RequireConnection().Execute(statement, into(records));
    if (records.empty())
        return false;
    // reference_id is no column: the caller's stays.
    google::protobuf::RepeatedField<std::int64_t> references;
    // The assignment below replaces the whole message, so the caller's list is first swapped out
    // against an empty one and swapped back afterwards.
    references.Swap(record.mutable_reference_id());
    record = records.front();
    references.Swap(record.mutable_reference_id());
    return true;
}

void SoundDatabase::GetUuidsForIds(const SparseSet<long>& ids, std::vector<Uuid>& uuids)
{
    uuids.clear();
    std::vector<std::string> texts;
    // Ids without a row give no text, so the uuids cannot be matched to the ids by position.
    SelectColumnForIds(ids, Db::COLUMN_UUID, texts);
    // By the rows found: a wide id set may name few rows.
    uuids.reserve(texts.size());
    for (const std::string& text : texts)
        uuids.push_back(Base64TextToUuid(text));
}

void SoundDatabase::SelectColumnForIds(const SparseSet<long>& ids, std::int32_t column, std::vector<std::string>& texts)
{
    const ColumnDefinition* definition = GetColumn(column);
    if (definition == nullptr)
        return;
    texts.clear();
    SqlStatement statement("SELECT ");
    statement.Append(definition->name).Append(" FROM ").Append(tableName);
    // The text has no condition of its own; the ids reach the query only through this call.
    RequireConnection().ExecuteForIdSet(statement, into(texts), ids, minRangeLength, maxIdsPerStatement);
}

std::int64_t SoundDatabase::FindIdByDataTypeAndName(std::int32_t dataType, const std::string& name)
{
    SqlStatement statement("SELECT ");
    statement.Append(GetColumn(Db::COLUMN_ID)->name).Append(" FROM ").Append(tableName);
    statement.Append(" WHERE ").Append(GetColumn(Db::COLUMN_DATA_TYPE)->name).Append(" = ").AppendInteger(dataType);
    statement.Append(" AND ").Append(GetColumn(Db::COLUMN_NAME)->name).Append(" = ").AppendValue(name);
    statement.Append(" LIMIT 1");
    std::vector<Poco::Int64> ids;
    RequireConnection().Execute(statement, into(ids));
    // 0 can mean "not found", as a record with id 0 binds NULL on insert and gets the next row id
    // instead.
    return ids.empty() ? 0 : ids.front();
}

Uuid SoundDatabase::FindUuidByNameInCollections(
    const std::string& name, const std::set<std::string>& collections, bool& unique)
{
    // Names and collection names match without regard to letter case, as
    // the NOCASE indexes of both columns do.
    SqlStatement text("SELECT ");
    text.Append(GetColumn(Db::COLUMN_UUID)->name).Append(" FROM ").Append(tableName);
    text.Append(" WHERE ").Append(GetColumn(Db::COLUMN_NAME)->name).Append(" COLLATE NOCASE = ").AppendValue(name);
    text.Append(" AND ").Append(GetColumn(Db::COLUMN_COLLECTION_NAME)->name).Append(" COLLATE NOCASE IN (");
    // An empty set gives "IN ()", which SQLite accepts and no row satisfies, so the result is then
    // the empty uuid.
    AppendTextList(text, collections);
    text.Append(")");

    std::vector<std::string> uuids;
    Poco::Data::Statement statement = RequireConnection().Prepare(text);
    // Fetches at most one row per execute, so a second match leaves the statement unfinished.
    statement, into(uuids), Poco::Data::Keywords::range(0, 1);
    statement.execute();
    if (uuids.empty())
        return Uuid();
    // Finished after one row means a sole match; with two matches unique becomes false. When
    // nothing matches, unique is not written, so the caller must look at the uuid first.
    unique = statement.done();
    return Base64TextToUuid(uuids.front());
}

void SoundDatabase::GetIdsMatchingDataTypes(const std::vector<std::int32_t>& dataTypes, std::vector<std::int64_t>& ids)
{
    ids.clear();
    const std::string& dataType = GetColumn(Db::COLUMN_DATA_TYPE)->name;
    SqlStatement statement("SELECT ");
    statement.Append(GetColumn(Db::COLUMN_ID)->name).Append(" FROM ").Append(tableName);
    // No types means no condition, so the ids of all rows are returned; one type is compared with
    // "=", and {2, 5} gives "IN(2,5)".
    if (dataTypes.size() == 1) {
        statement.Append(" WHERE ").Append(dataType).Append("=").AppendInteger(dataTypes.front());
    } else if (dataTypes.size() > 1) {
        statement.Append(" WHERE ").Append(dataType).Append(" IN(");
        AppendIntegerList(statement, dataTypes);
        statement.Append(")");
    }
    std::vector<Poco::Int64> found;
    RequireConnection().Execute(statement, into(found));
    ids.assign(found.begin(), found.end());
}

void SoundDatabase::GetUuidsOfDataType(std::int32_t dataType, std::set<Uuid>& uuids)
{
    std::vector<std::string> texts;
    SelectDistinctWhere(Db::COLUMN_DATA_TYPE, dataType, Db::COLUMN_UUID, texts);
    // Adds to the caller's set without clearing it, so repeated calls can gather the uuids of
    // several types.
    for (const std::string& text : texts)
        uuids.insert(Base64TextToUuid(text));
}

void SoundDatabase::SelectDistinctWhere(
    std::int32_t whereColumn, std::int32_t value, std::int32_t selectColumn, std::vector<std::string>& texts)
{
    const ColumnDefinition* where = GetColumn(whereColumn);
    const ColumnDefinition* select = GetColumn(selectColumn);
    if (where == nullptr || select == nullptr)
        return;
    texts.clear();
    SqlStatement statement("SELECT DISTINCT ");
    statement.Append(select->name).Append(" FROM ").Append(tableName);
    statement.Append(" WHERE ").Append(where->name).Append("=").AppendInteger(value);
    RequireConnection().Execute(statement, into(texts));
}

void SoundDatabase::GetNamesLike(std::int32_t dataType, const std::string& additionalType, const std::string& pattern,
    char escape, std::vector<std::string>& names)
{
    names.clear();
    // char may be signed, which would make bytes above 127 negative and let them pass the range
    // test without this cast.
    const auto escapeByte = static_cast<unsigned char>(escape);
    // SQLite's ESCAPE takes a text of exactly one character, and a byte above 127 is just a part
    // of one in UTF-8. The names are already cleared, so a rejected call returns an empty list.
    if (escapeByte == 0 || escapeByte > 127) {
        std::fprintf(stderr, "ERROR: a name search needs an escape character of one ASCII character, not byte %u\n",
            static_cast<unsigned>(escapeByte));
        return;
    }
    const std::string& name = GetColumn(Db::COLUMN_NAME)->name;
    SqlStatement statement("SELECT DISTINCT ");
    statement.Append(name).Append(" FROM ").Append(tableName);
    statement.Append(" WHERE ").Append(GetColumn(Db::COLUMN_DATA_TYPE)->name).Append("=").AppendInteger(dataType);
    statement.Append(" AND ");
    if (!additionalType.empty()) {
        // Stored elements each end with ";", so the added ";" ties the match to the end of an
        // element: "Loop" finds "Loop;Dry;" but not "Loops;".
        statement.AppendStatement(MakeLikeCondition(GetColumn(Db::COLUMN_ADDITIONAL_TYPE)->name, additionalType + ";"));
        statement.Append(" AND ");
    }
    statement.Append(name).Append(" LIKE ").AppendValue(pattern);
    // ESCAPE belongs to the LIKE right before it, so the escape character has no effect on the
    // additional type condition.
    statement.Append(" ESCAPE ").AppendValue(std::string(1, escape));
    RequireConnection().Execute(statement, into(names));
}

void SoundDatabase::GetCollectionNames(const std::vector<std::int32_t>& dataTypes, std::vector<std::string>& names)
{
    names.clear();
    const std::string& collection = GetColumn(Db::COLUMN_COLLECTION_NAME)->name;
    SqlStatement statement("SELECT DISTINCT ");
    statement.Append(collection).Append(" FROM ").Append(tableName);
    // An empty list leaves the condition out, which gives the collections of all types.
    if (!dataTypes.empty()) {
        statement.Append(" WHERE ").Append(GetColumn(Db::COLUMN_DATA_TYPE)->name).Append(" IN(");
        AppendIntegerList(statement, dataTypes);
        statement.Append(")");
    }
    AppendOrderByClause(statement, {collection}, true);
    RequireConnection().Execute(statement, into(names));
}

void SoundDatabase::GetCollectionMultiSampleList(
    const std::set<std::string>& collections, std::vector<std::pair<Uuid, std::string>>& list)
{
    SqlStatement text("SELECT ");
    text.Append(GetColumn(Db::COLUMN_UUID)->name).Append(", ").Append(GetColumn(Db::COLUMN_NAME)->name);
    text.Append(" FROM ").Append(tableName);
    text.Append(" WHERE ").Append(GetColumn(Db::COLUMN_DATA_TYPE)->name).Append("=").AppendInteger(Db::DATA_TYPE_MULTISAMPLE);
    // Here an empty set means no collection filter, unlike in FindUuidByNameInCollections, where
    // it matches nothing.
    if (!collections.empty()) {
        text.Append(" AND ").Append(GetColumn(Db::COLUMN_COLLECTION_NAME)->name).Append(" IN (");
        AppendTextList(text, collections);
        text.Append(")");
    }

    std::vector<std::string> uuids;
    std::vector<std::string> names;
    Poco::Data::Statement statement = RequireConnection().Prepare(text);
    statement, into(uuids), into(names), Poco::Data::Keywords::range(0, 1);
    // Each execute continues the same statement with its next row. If there is no match, the first
    // one leaves uuids empty and the loop ends.
    while (!statement.done()) {
        statement.execute();
        if (uuids.empty())
            break;
        for (std::size_t i = 0; i < uuids.size() && i < names.size(); ++i)
            list.emplace_back(Base64TextToUuid(uuids[i]), names[i]);
        // Emptied so that the next round sees just its own row; otherwise the empty test could not
        // end the loop and a row could be listed twice.
        uuids.clear();
        names.clear();
    }
}

void SoundDatabase::UpdateColumns(const SparseSet<long>& ids, const std::set<std::int32_t>& columns, const Record& values)
{
    std::map<std::int32_t, Poco::Dynamic::Var> assignments;
    for (const std::int32_t column : columns) {
        const ColumnTypeHandler* handler = GetColumnTypeHandler(column);
        // A column number without a handler is left out of the update. The values come from one
        // record, so the rows of all ids are given the same ones.
        if (handler != nullptr)
            assignments[column] = handler->GetValueAsVar(values);
    }
    UpdateRows(ids, assignments);
}

SqlStatement SoundDatabase::MakeLikeCondition(const std::string& columnName, const std::string& text)
{
    SqlStatement condition(columnName);
    // With "%" on both sides the text is found anywhere in the column: "Pad;" becomes "%Pad;%".
    // The value belongs to the returned piece, so callers join it with AppendStatement.
    condition.Append(" LIKE ").AppendValue("%" + text + "%");
    return condition;
}

} // namespace Quorvane
