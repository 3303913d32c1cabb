/*
 * Keeps two raw SQLite statements on the handle inside the table's Poco session and runs them for
 * one UUID or record at a time. The first call of either operation compiles its text, and later
 * calls reuse it. Values go in and out through Poco's Binder and Extractor, so TypeHandler<Record>
 * sets the column order in both directions. Compile and Step turn SQLite's error codes into Poco
 * exceptions.
 */
#include "Database/PreparedRecordStatements.h"

#include "Database/SQLiteSession.h"
#include "Database/SQLiteStatementRun.h"
#include "Database/SoundDatabaseRecordTypeHandler.h"
#include "Database/UuidText.h"

#include "Poco/Data/SQLite/Binder.h"
#include "Poco/Data/SQLite/Extractor.h"
#include "Poco/Data/SQLite/Utility.h"

#include <sqlite3.h>

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

} // namespace

// The table must be open by now, since RequireConnection throws otherwise. The handle is borrowed
// from the session: this class finalizes its statements but does not close it.
PreparedRecordStatements::PreparedRecordStatements(SoundDatabase& database)
    : mDatabase(database)
    , mHandle(Poco::Data::SQLite::Utility::dbHandle(database.RequireConnection().GetConnection()))
{
}

PreparedRecordStatements::~PreparedRecordStatements()
{
    // Finalizing a null pointer does nothing, so a statement that was not needed takes no check.
    sqlite3_finalize(mSelect);
    sqlite3_finalize(mInsert);
}

sqlite3_stmt* PreparedRecordStatements::Compile(const std::string& text)
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(mHandle, text.c_str(), static_cast<int>(text.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        Poco::Data::SQLite::Utility::throwException(mHandle, rc, text);
    }
    return statement;
}

bool PreparedRecordStatements::Step(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        Poco::Data::SQLite::Utility::throwException(mHandle, rc, sqlite3_sql(statement));
    return false;
}

bool PreparedRecordStatements::SelectRecordByUuid(const Uuid& uuid, Record& record)
{
    if (mSelect == nullptr) {
        std::string text = "SELECT * FROM " + mDatabase.GetTableName() + " WHERE " +
                           mDatabase.GetColumn(Db::COLUMN_UUID)->name + "=? LIMIT 1";
        mSelect = Compile(text);
    }
    const SQLiteStatementRun run(mSelect);
    const std::string uuidText = UuidToBase64Text(uuid);
    const int rc = sqlite3_bind_text(mSelect, 1, uuidText.data(), static_cast<int>(uuidText.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Poco::Data::SQLite::Utility::throwException(mHandle, rc);
    if (!Step(mSelect))
        return false;
    // Read into a fresh record, as a query's result list would be; the
    // caller's reference ids (no column) stay.
    Record row;
    Poco::Data::AbstractExtractor::Ptr extractor(new Poco::Data::SQLite::Extractor(mSelect));
    Poco::Data::TypeHandler<Record>::extract(0, row, row, extractor);
    // Must come before the assignment, which overwrites the whole record: the swap moves the
    // caller's reference ids into the row that replaces it.
    row.mutable_reference_id()->Swap(record.mutable_reference_id());
    record = std::move(row);
    return true;
}

std::int64_t PreparedRecordStatements::WriteRecordGetRowId(Record& record)
{
    if (mInsert == nullptr) {
        std::string text;
        mDatabase.BuildInsertStatement(text);
        mInsert = Compile(text);
    }
    {
        const SQLiteStatementRun run(mInsert);
        // Parameters count from 1 in SQLite.
        Poco::Data::AbstractBinder::Ptr binder(new Poco::Data::SQLite::Binder(mInsert));
        Poco::Data::TypeHandler<Record>::bind(1, record, binder, Poco::Data::AbstractBinder::PD_IN);
        Step(mInsert);
    }
    // SQLite keeps the last row id per connection, so it is read from the handle that ran the
    // insert. A record that came with id 7 keeps 7 and leaves the highest row id alone.
    if (record.id() == 0) {
        const std::int64_t rowId = sqlite3_last_insert_rowid(mHandle);
        mDatabase.RaiseHighestRowId(rowId);
        record.set_id(rowId);
    }
    return record.id();
}

} // namespace Quorvane
