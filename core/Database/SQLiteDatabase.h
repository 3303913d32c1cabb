#pragma once

#include "Database/OrderByClause.h"
#include "Database/SparseSet.h"
#include "Database/SqlStatement.h"
#include "Storage/Uuid.h"

#include "Poco/Dynamic/Var.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

class SQLiteSession;

// The description of one table (name, columns, indexes) bound to the
// connection of its database file. A derived class answers the columns and
// indexes from its own constant tables; column numbers are positions in that
// list, the order of the columns in the table and of the values of a whole
// row.
//
// Constructed without a connection; the connection is the file's shared
// SQLiteSession, and releasing it (and opening again) reopens the file.
// The members are set by the table's own operations before concurrent use
// and read afterwards; highestRowId is also written by the record writer.
class SQLiteDatabase {
public:
    enum ColumnType : std::int32_t {
        SQL_INTEGER = 0,
        SQL_VARCHAR = 1,
    };

    enum ColumnFlag : std::int32_t {
        COLUMN_NOCASE = 1,
        COLUMN_PRIMARY_KEY = 2,
        COLUMN_AUTOINCREMENT = 4,
    };

    enum IndexFlag : std::int32_t {
        INDEX_DESC = 1,
    };

    struct ColumnDefinition {
        std::string name;
        ColumnType type = SQL_INTEGER;
        std::int32_t flags = 0; // ColumnFlag bits

        // Appends the column's definition: the name, " ", "INTEGER" or
        // "VARCHAR", then " PRIMARY KEY" and " AUTOINCREMENT" for those
        // flags (the case flag is not part of it).
        void AppendDefinition(std::string& statement) const;
        std::string GetDefinition() const;
        // Whether one column text of a stored CREATE TABLE statement (white
        // space trimmed) is the beginning of this definition, case-sensitive:
        // "id INTEGER PRIMARY KEY" matches a definition that adds
        // " AUTOINCREMENT", and an empty text matches any column.
        bool MatchesDefinition(std::string_view stored) const;
    };

    struct IndexColumn {
        std::int32_t column = 0; // a column number that GetColumn answers
        std::int32_t flags = 0;  // IndexFlag bits
    };

    // One wanted index: its stored name is the name, "_" and a unique tail,
    // so the name holds no "_".
    struct IndexDefinition {
        std::string name;
        std::vector<IndexColumn> columns;
    };

    class ScopedTransaction;

    // The table name loses every double quote, tab, line feed, carriage
    // return and space.
    explicit SQLiteDatabase(std::string_view name);
    virtual ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    virtual std::int32_t GetColumnCount() const = 0;
    // Column n (0-based), or null when n is out of range.
    virtual const ColumnDefinition* GetColumn(std::int32_t n) const = 0;
    virtual std::int32_t GetIndexCount() const;
    // Wanted index n, or null when n is out of range.
    virtual const IndexDefinition* GetIndex(std::int32_t n) const;

    // ----- Table management. Statements run on the calling thread's
    // connection; failures are exceptions of the database library and leave
    // the operation where it failed (the next Open repairs a table dropped
    // but not created, or created without all its indexes). -----

    // Binds the table object to the database file at `path` (the file's
    // shared session) and makes the table match its description: with
    // `recreate` the table is dropped and created anew, empty. Otherwise a
    // missing table is created, a table holding the first columns of the
    // description is kept and widened, and one with extra columns after the
    // described ones is left as it is; a stored table that differs in a
    // column is dropped and created anew, empty, after a copy of the whole
    // database was kept beside the file (see KeepDatabaseCopy) and an
    // "ERROR: " line on standard error named it. When that copy cannot be
    // made the table is left untouched and the exception propagates. With
    // `withIndexes`, missing indexes are created. Finally reads highestRowId
    // (unchanged when the file records none for the table). No transaction
    // surrounds these steps; not inside a transaction of the calling thread.
    void Open(const std::string& path, bool recreate, bool withIndexes);
    // "CREATE TABLE name(definitions)", and every wanted index.
    void CreateTable(bool withIndexes);
    // True when the stored table exists and its first columns match the
    // description (widening it by the missing trailing columns, and creating
    // missing indexes with `withIndexes`); false when it is missing or a
    // column differs, changing nothing then.
    bool UpgradeTable(bool withIndexes);
    // One "ALTER TABLE ... ADD COLUMN" per column from `firstColumn` to the
    // last, in order.
    void AddColumns(std::int32_t firstColumn);
    // Creates wanted index n under the name of its definition, "_" and 32
    // hexadecimal digits of a new UUID; nothing for an index number that
    // GetIndex does not answer.
    void CreateIndex(std::int32_t index);
    // Creates each wanted index of which the table has no index whose name
    // before its first "_" is the wanted name. Indexes are never dropped.
    void CreateMissingIndexes();
    // The names of the table's indexes in the file (`names` emptied first).
    void GetIndexNames(std::vector<std::string>& names);

    // ----- Statement builders. -----

    // Appends "INSERT OR REPLACE INTO name VALUES(?,...)" with one
    // placeholder per recorded column; the caller binds one value per
    // column, in column order.
    void BuildInsertStatement(SqlStatement& statement) const;
    void BuildInsertStatement(std::string& statement) const;
    // Deletes the rows of the set, in BETWEEN ranges and IN lists (see
    // SQLiteSession::ExecuteForIdSet).
    void DeleteRows(const SparseSet<long>& ids);
    // Gives every row of the set the same values, by column number, each
    // bound in its column's type: an SQL_INTEGER column takes a boolean (1
    // or 0), an integer, an integral floating value or a decimal text; an
    // SQL_VARCHAR column takes a text as it is, a boolean as "1" or "0" and
    // any other value as its text form. Nothing runs when the set or the map
    // is empty. Throws before any statement runs: Poco::InvalidAccessException
    // "Can not convert empty value." for an entry without a value,
    // Poco::InvalidArgumentException for a column number that GetColumn does
    // not answer or a value that its integer column cannot hold.
    void UpdateRows(const SparseSet<long>& ids, const std::map<std::int32_t, Poco::Dynamic::Var>& values);
    // The number of distinct values of the column among the rows of the set
    // (0 for an empty set), in one statement whose condition holds one
    // BETWEEN range per run of at least minRangeLength ids and IN lists of
    // at most maxIdsPerStatement isolated ids: its length grows with the
    // set's intervals, not with its ids. Throws
    // Poco::InvalidArgumentException for a column that GetColumn does not
    // answer.
    std::int32_t CountDistinctValues(const SparseSet<long>& ids, std::int32_t column);
    // Appends the name of every COLUMN_NOCASE column, in column order.
    void GetCaseInsensitiveColumnNames(std::vector<std::string>& names) const;

    // The row id of the last row that the calling thread inserted through
    // the connection (each thread has its own); 0 before any. Throws
    // Poco::Data::NotConnectedException without a connection.
    std::int64_t GetLastInsertRowId();

    // The UUID stored in column 1 (its base-64 text) of the row with the
    // primary key rowId; the null UUID when there is no such row, the text
    // does not decode, or column 1 or the primary key has no definition.
    Uuid GetUuidForRowId(std::int64_t rowId);

    // Null until the table is opened.
    const std::shared_ptr<SQLiteSession>& GetConnection() const { return connection; }
    // The connection; throws Poco::Data::NotConnectedException without one.
    SQLiteSession& RequireConnection() const;
    const std::string& GetTableName() const { return tableName; }
    std::int32_t GetMinRangeLength() const { return minRangeLength; }
    std::int32_t GetMaxIdsPerStatement() const { return maxIdsPerStatement; }
    std::int32_t GetRecordedColumnCount() const { return columnCount; }
    std::int32_t GetPrimaryKeyColumn() const { return primaryKeyColumn; }
    // Read atomically: the record writer raises it from any thread.
    std::int64_t GetHighestRowId() const
    {
        return std::atomic_ref<std::int64_t>(const_cast<std::int64_t&>(highestRowId)).load();
    }
    void SetHighestRowId(std::int64_t rowId) { highestRowId = rowId; }
    // Raises the highest row id to rowId when that is higher; any thread
    // (several threads may write at once: it only ever grows).
    void RaiseHighestRowId(std::int64_t rowId)
    {
        std::atomic_ref<std::int64_t> highest(highestRowId);
        std::int64_t seen = highest.load();
        while (seen < rowId && !highest.compare_exchange_weak(seen, rowId)) {
        }
    }

protected:
    // The stored CREATE TABLE text of the table; empty when there is none.
    std::string ReadStoredTableDefinition();
    const ColumnDefinition& RequireColumn(std::int32_t n) const;
    void ReadHighestRowId();

    // The shortest run of consecutive row ids sent as one BETWEEN statement.
    std::int32_t minRangeLength = 2;
    // The most row ids gathered into one IN list.
    std::int32_t maxIdsPerStatement = 50;
    std::shared_ptr<SQLiteSession> connection;
    std::string tableName;
    // Recorded when the table is opened and after columns are added.
    std::int32_t columnCount = 0;
    // The first primary-key column, -1 when there is none.
    std::int32_t primaryKeyColumn = 0;
    // The highest row id the table has handed out.
    std::int64_t highestRowId = 0;
};

} // namespace Quorvane
