/*
 * Settles leftover staged sets by reading the committed ids from the database, letting
 * StagedFileSet::Recover test each set against them, and then deleting the records whose staged
 * folder is gone. The table is created before it is read, and records go last, so a failure in
 * between leaves the ids for the next run. The other functions keep a process-wide list of
 * completed ids per database path, guarded by one mutex.
 */
#include "Database/StagedFileRecovery.h"

#include "Database/ChangeSet.h"
#include "Database/SQLiteSession.h"
#include "System/StagedFileSet.h"

#include "Poco/Data/Extraction.h"
#include "Poco/Exception.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace Quorvane {

namespace {

std::mutex sCompletedMutex;
std::map<std::string, std::vector<std::string>> sCompleted;

std::string TableName()
{
    return std::string(ChangeSet::kCommittedSetsTable);
}

} // namespace

void CreateCommittedSetsTable(SQLiteSession& session)
{
    session.Execute("CREATE TABLE IF NOT EXISTS " + TableName() + "(SetId VARCHAR PRIMARY KEY)");
}

std::vector<std::string> TakeCompletedSetRecords(const std::string& databasePath)
{
    std::lock_guard lock(sCompletedMutex);
    const auto found = sCompleted.find(databasePath);
    if (found == sCompleted.end())
        return {};
    // Moved out before the erase, which destroys the vector held in the map.
    std::vector<std::string> ids = std::move(found->second);
    sCompleted.erase(found);
    return ids;
}

void GiveBackCompletedSetRecords(const std::string& databasePath, std::vector<std::string> ids)
{
    // Leaving early keeps operator[] below from creating an entry without ids for this path.
    if (ids.empty())
        return;
    std::lock_guard lock(sCompletedMutex);
    // Appends instead of assigning, because AddCompletedSetRecord may have added ids for this path
    // since the list was taken.
    std::vector<std::string>& list = sCompleted[databasePath];
    list.insert(list.end(), ids.begin(), ids.end());
}

void AddCompletedSetRecord(const std::string& databasePath, const std::string& id)
{
    std::lock_guard lock(sCompletedMutex);
    sCompleted[databasePath].push_back(id);
}

bool RecoverStagedFiles(SQLiteDatabase& database)
{
    try {
        SQLiteSession& session = database.RequireConnection();
        const std::string path = session.GetPath().toString();
        CreateCommittedSetsTable(session);
        std::vector<std::string> ids;
        session.Execute("SELECT SetId FROM " + TableName(), Poco::Data::Keywords::into(ids));
        const std::set<std::string> committed(ids.begin(), ids.end());

        const std::filesystem::path staging = ChangeSet::GetStagingFolder(database);
        const bool recovered = StagedFileSet::Recover(
            staging, [&](const std::string& id) { return committed.count(id) != 0; }, nullptr);

        // A record stays only while its set is still staged (a rename that
        // failed is tried again next time).
        TakeCompletedSetRecords(path);
        for (const std::string& id : ids) {
            std::error_code error;
            if (!std::filesystem::exists(staging / id, error))
                session.Execute(SqlStatement("DELETE FROM " + TableName() + " WHERE SetId=?", {id}));
        }
        return recovered;
    } catch (const Poco::Exception& exception) {
        // Poco::Exception derives from std::exception, so this handler has to come first for
        // displayText to be used.
        std::fprintf(stderr, "ERROR: the staged files cannot be recovered: %s\n", exception.displayText().c_str());
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: the staged files cannot be recovered: %s\n", exception.what());
    }
    return false;
}

} // namespace Quorvane
