#pragma once

#include <cstdint>
#include <string>

namespace Quorvane {
class SqlStatement;
}

namespace Quorvane::CommonPanel {

// The table name of the sound library's database ("SoundDatabase"); empty
// without a library or database.
std::string GetSoundTableName();

// Runs `statement` on the calling thread's connection of the sound
// library's database and stores the first column of its first row in
// `rowId` (0 when there is no row). False, with an "ERROR: " line, when the
// statement cannot run (no database, a locked or damaged one); `rowId` is
// 0 then. Never on an audio thread.
bool QueryRowId(const SqlStatement& statement, std::int64_t& rowId);

} // namespace Quorvane::CommonPanel
