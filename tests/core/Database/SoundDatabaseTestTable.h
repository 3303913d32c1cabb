#pragma once

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/Binding.h"
#include "Poco/Data/Extraction.h"

#include <memory>
#include <string>
#include <vector>

namespace Quorvane {

// A sounds table in a fresh database file, created with a plain CREATE TABLE
// from the table's column definitions, with the record written and read
// through Poco's type handler of a whole record.
class SoundDatabaseTestTable {
public:
    using Record = SoundDatabase::Record;

    SoundDatabaseTestTable()
        : mSession(SQLiteSession::GetSession(Poco::Path(mFolder.File("quorvane.db"))))
    {
        std::string text = "CREATE TABLE " + mDatabase.GetTableName() + " (";
        for (std::int32_t n = 0; n < mDatabase.GetColumnCount(); ++n) {
            const SQLiteDatabase::ColumnDefinition& column = *mDatabase.GetColumn(n);
            if (n > 0)
                text += ", ";
            text += column.name;
            text += column.type == SQLiteDatabase::SQL_INTEGER ? " INTEGER" : " VARCHAR";
            if (column.flags & SQLiteDatabase::COLUMN_PRIMARY_KEY)
                text += " PRIMARY KEY";
            if (column.flags & SQLiteDatabase::COLUMN_AUTOINCREMENT)
                text += " AUTOINCREMENT";
        }
        text += ")";
        mSession->Execute(text);
    }

    SQLiteSession& Session() { return *mSession; }
    const SoundDatabase& Database() const { return mDatabase; }

    // INSERT OR REPLACE of whole records, one parameter per column.
    void Write(std::vector<Record> records)
    {
        std::string text = "INSERT OR REPLACE INTO " + mDatabase.GetTableName() + " VALUES (";
        for (std::int32_t n = 0; n < mDatabase.GetColumnCount(); ++n)
            text += n == 0 ? "?" : ",?";
        text += ")";
        mSession->Execute(text, Poco::Data::Keywords::use(records));
    }
    void Write(const Record& record) { Write(std::vector<Record>{record}); }

    std::vector<Record> ReadAll()
    {
        std::vector<Record> records;
        mSession->Execute("SELECT * FROM " + mDatabase.GetTableName() + " ORDER BY ID",
            Poco::Data::Keywords::into(records));
        return records;
    }

    // Reads the row with the id into an existing record.
    void ReadInto(std::int64_t id, Record& record)
    {
        mSession->Execute(SqlStatement("SELECT * FROM " + mDatabase.GetTableName() + " WHERE ID = ?", {id}),
            Poco::Data::Keywords::into(record));
    }

    // The SQL literal of a column of a row, as quote() gives it.
    std::string StoredLiteral(std::int64_t id, const std::string& column)
    {
        std::string literal;
        mSession->Execute(
            SqlStatement("SELECT quote(" + column + ") FROM " + mDatabase.GetTableName() + " WHERE ID = ?", {id}),
            Poco::Data::Keywords::into(literal));
        return literal;
    }

private:
    DatabaseTestFolder mFolder;
    SoundDatabase mDatabase{"SoundDatabase"};
    std::shared_ptr<SQLiteSession> mSession;
};

} // namespace Quorvane
