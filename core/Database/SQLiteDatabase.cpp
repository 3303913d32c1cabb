/*
 * Keeps a stored SQLite table in step with the columns and indexes that a derived class describes,
 * and runs set-based changes on its rows. Open has to come first: it binds the shared session,
 * records the column count and primary key, then widens, keeps or rebuilds the table and reads the
 * highest row id. The check of a stored table is textual, comparing the CREATE TABLE text that
 * SQLite keeps with the text built from the description. Row operations assemble one statement
 * from the same description and leave the choice of rows to a SparseSet of ids.
 */
#include "Database/SQLiteDatabase.h"

#include "Database/DatabaseFileCopy.h"
#include "Database/RowIdCondition.h"
#include "Database/SQLiteSession.h"
#include "Database/UuidText.h"

#include "Poco/Data/DataException.h"
#include "Poco/Data/Extraction.h"
#include "Poco/Exception.h"
#include "Poco/UUIDGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Quorvane {

namespace {

using Poco::Data::Keywords::into;

// The result is a view into the caller's text, so that text must outlive it. Text of nothing but
// white space gives an empty view.
std::string_view Trim(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The part of an index's stored name before its first "_".
std::string_view IndexNamePrefix(std::string_view name)
{
    // Without an underscore find gives npos, and substr then returns the whole name.
    return name.substr(0, name.find('_'));
}

// Booleans and floating values are handled before the general conversion. 2.0 becomes 2, while
// 2.5, a NaN and an infinity fail the test and reach the throw at the end, as does a text that is
// not a number.
BoundValue ToIntegerValue(const Poco::Dynamic::Var& value, const std::string& column)
{
    try {
        if (value.type() == typeid(bool))
            return BoundValue(value.extract<bool>() ? 1 : 0);
        if (value.type() == typeid(float) || value.type() == typeid(double)) {
            const double number = value.convert<double>();
            // Beyond 2^63 a double cannot be an int64; inside it every
            // integral double is one.
            if (std::trunc(number) == number && std::fabs(number) < 9.2233720368547758e18)
                return BoundValue(static_cast<long long>(number));
        } else {
            return BoundValue(static_cast<long long>(value.convert<Poco::Int64>()));
        }
    } catch (const Poco::InvalidAccessException&) {
        // This handler has to stand before the general one, which would swallow the exception as a
        // kind of Poco::Exception and report it as an unsuitable value.
        throw;
    } catch (const Poco::Exception&) {
    }
    throw Poco::InvalidArgumentException("The integer column " + column + " cannot take this value");
}

// A boolean is treated apart because Poco's own conversion would write "true" or "false" instead
// of "1" or "0".
BoundValue ToTextValue(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(bool))
        return BoundValue(value.extract<bool>() ? "1" : "0");
    if (value.type() == typeid(std::string))
        return BoundValue(value.extract<std::string>());
    return BoundValue(value.convert<std::string>());
}

} // namespace

// Stored tables are compared with this text character by character, so a change in spelling or
// spacing here makes existing tables mismatch and Open rebuild them empty. SQLite also requires
// AUTOINCREMENT to follow PRIMARY KEY.
void SQLiteDatabase::ColumnDefinition::AppendDefinition(std::string& statement) const
{
    statement += name;
    statement += type == SQL_VARCHAR ? " VARCHAR" : " INTEGER";
    if (flags & COLUMN_PRIMARY_KEY)
        statement += " PRIMARY KEY";
    if (flags & COLUMN_AUTOINCREMENT)
        statement += " AUTOINCREMENT";
}

std::string SQLiteDatabase::ColumnDefinition::GetDefinition() const
{
    std::string definition;
    AppendDefinition(definition);
    return definition;
}

bool SQLiteDatabase::ColumnDefinition::MatchesDefinition(std::string_view stored) const
{
    // A stored text may be shorter than the definition but not longer: "size INTEGER NOT NULL" is
    // refused for the definition "size INTEGER".
    const std::string definition = GetDefinition();
    return stored.size() <= definition.size() && definition.compare(0, stored.size(), stored) == 0;
}

// The name is put into statements without quotes and is also bound as a value when looking in
// sqlite_master, so both uses need the same reduced form: "my table" becomes "mytable".
SQLiteDatabase::SQLiteDatabase(std::string_view name)
{
    tableName.reserve(name.size());
    for (char c : name) {
        if (c != '"' && c != '\t' && c != '\n' && c != '\r' && c != ' ')
            tableName += c;
    }
}

SQLiteDatabase::~SQLiteDatabase() = default;

// With 0 here, the loops in CreateTable and CreateMissingIndexes do nothing, so a table without
// indexes overrides neither index method.
std::int32_t SQLiteDatabase::GetIndexCount() const
{
    return 0;
}

const SQLiteDatabase::IndexDefinition* SQLiteDatabase::GetIndex(std::int32_t) const
{
    return nullptr;
}

SQLiteSession& SQLiteDatabase::RequireConnection() const
{
    if (!connection)
        throw Poco::Data::NotConnectedException("The table " + tableName + " is not open");
    return *connection;
}

// Used where the column must exist for the SQL to make sense; it turns the null of GetColumn into
// an exception before the statement runs.
const SQLiteDatabase::ColumnDefinition& SQLiteDatabase::RequireColumn(std::int32_t n) const
{
    const ColumnDefinition* column = GetColumn(n);
    if (column == nullptr)
        throw Poco::InvalidArgumentException("The table " + tableName + " has no column " + std::to_string(n));
    return *column;
}

void SQLiteDatabase::Open(const std::string& path, bool recreate, bool withIndexes)
{
    // Bound before anything else, because the helpers below reach the file through
    // RequireConnection.
    connection = SQLiteSession::GetSession(Poco::Path(path));
    columnCount = GetColumnCount();
    // Reset first, so that opening again does not keep an old position; -1 remains when no column
    // has the primary-key flag.
    primaryKeyColumn = -1;
    for (std::int32_t n = 0; n < columnCount; ++n) {
        const ColumnDefinition* column = GetColumn(n);
        if (column != nullptr && (column->flags & COLUMN_PRIMARY_KEY)) {
            primaryKeyColumn = n;
            break;
        }
    }

    SQLiteSession& session = *connection;
    if (recreate) {
        session.Execute(SqlStatement("DROP TABLE IF EXISTS ").Append(tableName));
        CreateTable(withIndexes);
    } else if (!UpgradeTable(withIndexes)) {
        // UpgradeTable returns false both for a missing table and for a differing one. A stored
        // definition tells them apart: rows can be lost in the second case, so a copy is made
        // there alone.
        if (!ReadStoredTableDefinition().empty()) {
            // Its rows would be lost with it: keep them in a copy first.
            std::string copy;
            try {
                copy = KeepDatabaseCopy(session);
            } catch (const Poco::Exception& exception) {
                std::fprintf(stderr,
                    "ERROR: the stored table %s of %s does not match its description, and no copy of the "
                    "database could be kept (%s); the table is left as it is\n",
                    tableName.c_str(), path.c_str(), exception.displayText().c_str());
                // Leaving here keeps control from reaching the DROP TABLE below, which would
                // discard rows that have no copy.
                throw;
            }
            std::fprintf(stderr,
                "ERROR: the stored table %s of %s does not match its description; it is created anew, empty, "
                "and the database as it was is kept in %s\n",
                tableName.c_str(), path.c_str(), copy.c_str());
        }
        session.Execute(SqlStatement("DROP TABLE IF EXISTS ").Append(tableName));
        CreateTable(withIndexes);
    }
    // Read last, once the table has its final form, because dropping a table also removes its
    // entry from sqlite_sequence.
    ReadHighestRowId();
}

void SQLiteDatabase::ReadHighestRowId()
{
    SQLiteSession& session = RequireConnection();
    // The file has sqlite_sequence only once a table with an AUTOINCREMENT
    // column was created in it.
    int sequenceTables = 0;
    session.Execute("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='sqlite_sequence'",
        into(sequenceTables));
    // Selecting from a missing sqlite_sequence would throw, and Open would fail with it.
    if (sequenceTables == 0)
        return;
    // A vector shows by its size whether the table has an entry; it has none before its first
    // insert.
    std::vector<Poco::Int64> sequence;
    session.Execute(SqlStatement("SELECT seq FROM sqlite_sequence WHERE name=?", {BoundValue(tableName)}),
        into(sequence));
    if (!sequence.empty())
        highestRowId = sequence.front();
}

void SQLiteDatabase::CreateTable(bool withIndexes)
{
    SqlStatement statement("CREATE TABLE ");
    statement.Append(tableName);
    const std::int32_t count = GetColumnCount();
    if (count > 0) {
        std::string definitions = "(";
        for (std::int32_t n = 0; n < count; ++n) {
            if (n > 0)
                definitions += ',';
            // The order written here is the order of the values in BuildInsertStatement, which
            // names no columns.
            RequireColumn(n).AppendDefinition(definitions);
        }
        definitions += ')';
        statement.Append(definitions);
    }
    RequireConnection().Execute(statement);
    if (withIndexes) {
        for (std::int32_t n = 0; n < GetIndexCount(); ++n)
            CreateIndex(n);
    }
}

std::string SQLiteDatabase::ReadStoredTableDefinition()
{
    std::vector<std::string> sql;
    RequireConnection().Execute(
        SqlStatement("SELECT sql FROM sqlite_master WHERE type='table' AND name=?", {BoundValue(tableName)}),
        into(sql));
    return sql.empty() ? std::string() : sql.front();
}

// Cuts the column list out of the stored CREATE TABLE text and compares it with the description
// piece by piece. The pieces are views into the local copy of that text, which therefore has to
// live as long as they do.
bool SQLiteDatabase::UpgradeTable(bool withIndexes)
{
    const std::string stored = ReadStoredTableDefinition();
    const std::size_t open = stored.find('(');
    const std::size_t close = stored.rfind(')');
    if (stored.empty() || open == std::string::npos || close == std::string::npos || close < open)
        return false;

    std::vector<std::string_view> pieces;
    const std::string_view inner = std::string_view(stored).substr(open + 1, close - open - 1);
    // Splits at each comma, so "id INTEGER, uuid VARCHAR" gives two trimmed pieces.
    // AppendDefinition puts no comma inside a definition, and a column name must not hold one
    // either.
    for (std::size_t start = 0;;) {
        const std::size_t comma = inner.find(',', start);
        pieces.push_back(Trim(inner.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }

    const std::int32_t wanted = GetColumnCount();
    std::int32_t compared = 0;
    // Compares the columns that both sides have, before any ALTER TABLE runs. With 5 described and
    // 3 stored, compared ends at 3 and columns 3 and 4 are added; with more stored than described,
    // the surplus is not looked at.
    for (; compared < wanted && std::size_t(compared) < pieces.size(); ++compared) {
        if (!RequireColumn(compared).MatchesDefinition(pieces[std::size_t(compared)]))
            return false;
    }
    if (wanted > compared) {
        AddColumns(compared);
        columnCount = GetColumnCount();
    }
    if (withIndexes)
        CreateMissingIndexes();
    return true;
}

// ALTER TABLE appends at the end, so ascending order keeps column numbers equal to positions in
// the table. Each column is a statement of its own: after a failure midway, the next UpgradeTable
// finds the longer matching start and continues from there. SQLite refuses to add a PRIMARY KEY
// column this way, so a new trailing column cannot be the key.
void SQLiteDatabase::AddColumns(std::int32_t firstColumn)
{
    SQLiteSession& session = RequireConnection();
    for (std::int32_t n = std::max<std::int32_t>(firstColumn, 0); n < GetColumnCount(); ++n) {
        std::string statement = "ALTER TABLE " + tableName + " ADD COLUMN ";
        RequireColumn(n).AppendDefinition(statement);
        session.Execute(SqlStatement(std::move(statement)));
    }
}

void SQLiteDatabase::CreateIndex(std::int32_t index)
{
    const IndexDefinition* definition = GetIndex(index);
    if (definition == nullptr)
        return;
    SQLiteSession& session = RequireConnection();
    std::string name;
    // Starts at 1 so that the body runs at least once. Index names are shared by the whole
    // database file, hence the check against every stored object and not just this table's.
    for (int taken = 1; taken != 0;) {
        std::string tail = Poco::UUIDGenerator::defaultGenerator().createOne().toString();
        // A dash would end an unquoted SQL name; without its four dashes the UUID text has 32
        // characters.
        std::erase(tail, '-');
        name = definition->name + "_" + tail;
        session.Execute(SqlStatement("SELECT count(name) FROM sqlite_master WHERE name=?", {BoundValue(name)}),
            into(taken));
    }
    std::string statement = "CREATE INDEX " + name + " ON " + tableName + "(";
    for (std::size_t i = 0; i < definition->columns.size(); ++i) {
        const IndexColumn& entry = definition->columns[i];
        const ColumnDefinition& column = RequireColumn(entry.column);
        if (i > 0)
            statement += ", ";
        statement += column.name;
        // The table definition leaves the case flag out, so the index has to state the collation
        // itself to serve case-insensitive comparisons. SQLite expects COLLATE before DESC, as in
        // "title COLLATE NOCASE DESC".
        if (column.flags & COLUMN_NOCASE)
            statement += " COLLATE NOCASE";
        if (entry.flags & INDEX_DESC)
            statement += " DESC";
    }
    statement += ")";
    session.Execute(SqlStatement(std::move(statement)));
}

void SQLiteDatabase::GetIndexNames(std::vector<std::string>& names)
{
    names.clear();
    RequireConnection().Execute(
        SqlStatement("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=?", {BoundValue(tableName)}),
        into(names));
}

// Compares names and not columns. An index whose column list changes needs a new name in its
// definition, or files that already have the old one keep it as it was.
void SQLiteDatabase::CreateMissingIndexes()
{
    std::vector<std::string> existing;
    GetIndexNames(existing);
    for (std::int32_t n = 0; n < GetIndexCount(); ++n) {
        const IndexDefinition* definition = GetIndex(n);
        if (definition == nullptr)
            continue;
        const bool present = std::any_of(existing.begin(), existing.end(),
            [&](const std::string& name) { return IndexNamePrefix(name) == definition->name; });
        if (!present)
            CreateIndex(n);
    }
}

void SQLiteDatabase::BuildInsertStatement(std::string& statement) const
{
    statement += "INSERT OR REPLACE INTO ";
    statement += tableName;
    statement += " VALUES(?";
    // Counts the columns recorded by Open, so the table must be opened first; 3 columns give
    // "VALUES(?,?,?)".
    for (std::int32_t n = 1; n < columnCount; ++n)
        statement += ",?";
    statement += ")";
}

void SQLiteDatabase::BuildInsertStatement(SqlStatement& statement) const
{
    std::string text;
    BuildInsertStatement(text);
    statement.Append(text);
}

void SQLiteDatabase::DeleteRows(const SparseSet<long>& ids)
{
    // The text stops at the table name, and the rows are chosen by the ids passed beside it. Run
    // through plain Execute, it would delete every row.
    RequireConnection().ExecuteForIdSet(SqlStatement("DELETE FROM ").Append(tableName), {}, ids,
        minRangeLength, maxIdsPerStatement);
}

void SQLiteDatabase::UpdateRows(const SparseSet<long>& ids, const std::map<std::int32_t, Poco::Dynamic::Var>& values)
{
    // An empty set returns before the values are looked at, so an entry without a value goes
    // unreported then.
    if (ids.IsEmpty() || values.empty())
        return;
    for (const auto& entry : values) {
        if (entry.second.isEmpty())
            throw Poco::InvalidAccessException("Can not convert empty value.");
    }
    // The map yields columns in ascending number, giving text such as "UPDATE t SET a=?,b=?".
    // Values are converted while the text is built, so an unsuitable one throws before a row
    // changes.
    SqlStatement statement("UPDATE ");
    statement.Append(tableName).Append(" SET ");
    bool first = true;
    for (const auto& [number, value] : values) {
        const ColumnDefinition& column = RequireColumn(number);
        if (!first)
            statement.Append(",");
        first = false;
        statement.Append(column.name).Append("=");
        statement.AppendValue(column.type == SQL_VARCHAR ? ToTextValue(value) : ToIntegerValue(value, column.name));
    }
    RequireConnection().ExecuteForIdSet(statement, {}, ids, minRangeLength, maxIdsPerStatement);
}

// The ids are not split over several statements, because distinct counts cannot be added up: a
// value found in two parts would count twice. SQL leaves NULL out of COUNT(DISTINCT).
std::int32_t SQLiteDatabase::CountDistinctValues(const SparseSet<long>& ids, std::int32_t column)
{
    SqlStatement statement("SELECT COUNT(DISTINCT ");
    statement.Append(RequireColumn(column).name).Append(") FROM ").Append(tableName).Append(" WHERE ");
    AppendRowIdCondition(statement, ids, minRangeLength, maxIdsPerStatement);
    int count = 0;
    RequireConnection().Execute(statement, into(count));
    return count;
}

void SQLiteDatabase::GetCaseInsensitiveColumnNames(std::vector<std::string>& names) const
{
    for (std::int32_t n = 0; n < GetColumnCount(); ++n) {
        const ColumnDefinition* column = GetColumn(n);
        if (column != nullptr && (column->flags & COLUMN_NOCASE))
            names.push_back(column->name);
    }
}

std::int64_t SQLiteDatabase::GetLastInsertRowId()
{
    return RequireConnection().GetLastInsertRowId();
}

Uuid SQLiteDatabase::GetUuidForRowId(std::int64_t rowId)
{
    const ColumnDefinition* uuidColumn = GetColumn(1);
    // Open leaves -1 for a table without a primary key, and such a table answers with the null
    // UUID instead of running a query.
    const ColumnDefinition* keyColumn = primaryKeyColumn >= 0 ? GetColumn(primaryKeyColumn) : nullptr;
    if (uuidColumn == nullptr || keyColumn == nullptr)
        return Uuid();
    SqlStatement statement("SELECT ");
    statement.Append(uuidColumn->name).Append(" FROM ").Append(tableName).Append(" WHERE ");
    statement.Append(keyColumn->name).Append("=").AppendInteger(rowId);
    // Collected in a vector so that a missing row shows as an empty list.
    std::vector<std::string> texts;
    RequireConnection().Execute(statement, into(texts));
    return texts.empty() ? Uuid() : Base64TextToUuid(texts.front());
}

} // namespace Quorvane
