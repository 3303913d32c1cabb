/*
 * Runs a statement against the sound library's database and hands back a single row id. The
 * library and its database are looked up again on each call and either may be absent, which yields
 * an empty table name or a failed query.
 */
#include "Products/Common/MainLib/Panel/SoundDatabaseRowIdQuery.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Database/SqlStatement.h"

#include "Poco/Data/Session.h"

namespace Quorvane::CommonPanel {

namespace {

SoundDatabase* GetDatabase()
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    return library != nullptr ? library->GetDatabase() : nullptr;
}

} // namespace

std::string GetSoundTableName()
{
    SoundDatabase* database = GetDatabase();
    return database != nullptr ? database->GetTableName() : std::string();
}

bool QueryRowId(const SqlStatement& statement, std::int64_t& rowId)
{
    // Cleared before anything can fail, so no caller sees an old id.
    rowId = 0;
    SoundDatabase* database = GetDatabase();
    if (database == nullptr || !database->GetConnection()) {
        std::fprintf(stderr, "ERROR: no sound database for: %s\n", statement.GetDisplayText().c_str());
        return false;
    }
    try {
        // Collecting into a vector lets an empty result pass as success: true with id 0 means no
        // match, false means the query did not run.
        std::vector<Poco::Int64> ids;
        database->RequireConnection().Execute(statement, Poco::Data::Keywords::into(ids));
        if (!ids.empty())
            rowId = ids.front();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ERROR: %s: %s\n", statement.GetDisplayText().c_str(), error.what());
        return false;
    }
}

} // namespace Quorvane::CommonPanel
