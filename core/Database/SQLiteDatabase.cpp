#include "Database/SQLiteDatabase.h"

#include "Database/SQLiteSession.h"

#include "Poco/Data/DataException.h"

namespace Quorvane {

SQLiteDatabase::SQLiteDatabase(std::string_view name)
{
    tableName.reserve(name.size());
    for (char c : name) {
        if (c != '"' && c != '\t' && c != '\n' && c != '\r' && c != ' ')
            tableName += c;
    }
}

SQLiteDatabase::~SQLiteDatabase() = default;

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

std::int64_t SQLiteDatabase::GetLastInsertRowId()
{
    return RequireConnection().GetLastInsertRowId();
}

} // namespace Quorvane
