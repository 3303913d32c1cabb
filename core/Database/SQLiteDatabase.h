#pragma once

#include <cstdint>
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

    // The row id of the last row that the calling thread inserted through
    // the connection (each thread has its own); 0 before any. Throws
    // Poco::Data::NotConnectedException without a connection.
    std::int64_t GetLastInsertRowId();

    // Null until the table is opened.
    const std::shared_ptr<SQLiteSession>& GetConnection() const { return connection; }
    // The connection; throws Poco::Data::NotConnectedException without one.
    SQLiteSession& RequireConnection() const;
    const std::string& GetTableName() const { return tableName; }
    std::int32_t GetMinRangeLength() const { return minRangeLength; }
    std::int32_t GetMaxIdsPerStatement() const { return maxIdsPerStatement; }
    std::int32_t GetRecordedColumnCount() const { return columnCount; }
    std::int32_t GetPrimaryKeyColumn() const { return primaryKeyColumn; }
    std::int64_t GetHighestRowId() const { return highestRowId; }
    void SetHighestRowId(std::int64_t rowId) { highestRowId = rowId; }

protected:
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
