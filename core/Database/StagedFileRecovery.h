#pragma once

#include <string>
#include <vector>

namespace Quorvane {

class SQLiteDatabase;
class SQLiteSession;

// Finishes the staged files that a process killed in the middle of a change
// set left below the database's staging folder (ChangeSet::GetStagingFolder):
// a set whose transaction committed is put in place, every other set (still
// being written, or prepared but never committed) is removed. Call it once
// after the database is opened and before anything writes through a change
// set; not inside a transaction. Creates the table of committed sets in the
// database's file when it is missing and empties it of the sets dealt with.
// False, with "ERROR: " lines, when the database cannot be read or a set can
// be neither completed nor removed (it is tried again next time).
bool RecoverStagedFiles(SQLiteDatabase& database);

// ----- Shared with ChangeSet: the table of committed sets. -----

// "CREATE TABLE IF NOT EXISTS" of the table (ChangeSet::kCommittedSetsTable).
void CreateCommittedSetsTable(SQLiteSession& session);
// Records of sets that were completed in this process and that the next
// transaction on the file at `databasePath` removes, taken out of the list.
std::vector<std::string> TakeCompletedSetRecords(const std::string& databasePath);
// Puts records taken by TakeCompletedSetRecords back (their removal was
// rolled back).
void GiveBackCompletedSetRecords(const std::string& databasePath, std::vector<std::string> ids);
void AddCompletedSetRecord(const std::string& databasePath, const std::string& id);

} // namespace Quorvane
