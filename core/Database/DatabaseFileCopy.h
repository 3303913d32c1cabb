#pragma once

#include <ctime>
#include <string>

namespace Quorvane {

class SQLiteSession;

// The name of a kept copy of the database file `databasePath`, in the same
// folder: the file's stem, "_", the local date and time of `time` as
// "YYYYMMDD_HHMMSS", and the file's extension ("quorvane.db" gives
// "quorvane_20240131_235959.db"). When that name is taken, "_2", "_3", ...
// follow the time until one is free.
std::string GetDatabaseCopyPath(const std::string& databasePath, std::time_t time);

// Writes a consistent copy of the session's database (the rows of a WAL
// file included) under GetDatabaseCopyPath for the current time, on the
// calling thread's connection, and returns its path. Throws the library's
// exception when the copy cannot be written (a full disk, a folder without
// write access, the calling thread inside a transaction); no partial copy
// is left then.
std::string KeepDatabaseCopy(SQLiteSession& session);

} // namespace Quorvane
