/*
 * Derives a free, time-stamped file name beside the database and lets SQLite write the copy there
 * with VACUUM INTO.
 */
#include "Database/DatabaseFileCopy.h"

#include "Database/SQLiteSession.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Quorvane {

std::string GetDatabaseCopyPath(const std::string& databasePath, std::time_t time)
{
    const std::filesystem::path original(databasePath);
    std::tm local{};
    localtime_r(&time, &local);
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 202401.
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string base = original.stem().string() + stamp;
    const std::string extension = original.extension().string();
    std::filesystem::path candidate = original.parent_path() / (base + extension);
    // With an error code, a path that cannot be examined counts as free, which ends the loop
    // instead of throwing.
    std::error_code ignored;
    for (int n = 2; std::filesystem::exists(candidate, ignored); ++n)
        candidate = original.parent_path() / (base + "_" + std::to_string(n) + extension);
    return candidate.string();
}

std::string KeepDatabaseCopy(SQLiteSession& session)
{
    const std::string copyPath = GetDatabaseCopyPath(session.GetPath().toString(), std::time(nullptr));
    try {
        session.Execute(SqlStatement("VACUUM INTO ?", {BoundValue(copyPath)}));
    } catch (...) {
        // The error code keeps a failed removal from replacing the exception that is rethrown.
        std::error_code ignored;
        std::filesystem::remove(copyPath, ignored);
        throw;
    }
    return copyPath;
}

} // namespace Quorvane
