#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Quorvane {

// The SQLite journal mode a database file gets from the file system that
// holds it: "DELETE" on NFS (type 0x6969) and on type 0x7C7C6673, where WAL's
// shared memory does not work; "WAL" on every other type and when the type
// cannot be read.

// Reads the file-system type (statfs's f_type) of the file system holding
// path; nullopt when statfs fails.
using FileSystemTypeReader = std::function<std::optional<long>(const std::string& path)>;

// The journal-mode word for a file-system type.
const char* GetJournalModeForFileSystemType(std::optional<long> type);

// The journal-mode word for the database file at path, through the installed
// file-system type reader.
std::string GetJournalModeForFile(const std::string& path);

// Installs the reader that GetJournalModeForFile uses in place of statfs
// (for tests); an empty function restores statfs. Returns the previous
// reader (empty when statfs was in use). Any thread.
FileSystemTypeReader SetFileSystemTypeReader(FileSystemTypeReader reader);

} // namespace Quorvane
