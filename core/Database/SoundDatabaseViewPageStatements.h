#pragma once

#include "Poco/Data/AbstractExtraction.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Quorvane {

class SQLiteSession;

// The page statement of a table-mode view kept compiled: "prefix (?,?,...)
// order" with a fixed number of row-id placeholders, compiled once per
// connection and placeholder count and run again for every page with the
// page's row ids bound, the placeholders left over bound to NULL (which
// matches no row). The rows are those of the statement with the ids written
// into its text, in the same order; the extraction receives them as it would
// from the session. Statements run this way do not pass the session's
// statement log.
//
// The counts are powers of two from kMinPlaceholders on; a page of more than
// kMaxPlaceholders row ids is not run here (Read returns false). Each
// connection (one per thread) gets statements of its own; a statement lives
// until Clear or destruction, and a closed connection stays open for SQLite
// until its statements are finalized. Connections without SQLite's own
// mutex (no serialized threading) are not served. Any thread but the audio
// threads.
class SoundDatabaseViewPageStatements {
public:
    static constexpr std::size_t kMinPlaceholders = 8;
    static constexpr std::size_t kMaxPlaceholders = 1024;

    SoundDatabaseViewPageStatements() = default;
    ~SoundDatabaseViewPageStatements();
    SoundDatabaseViewPageStatements(const SoundDatabaseViewPageStatements&) = delete;
    SoundDatabaseViewPageStatements& operator=(const SoundDatabaseViewPageStatements&) = delete;

    // Runs "prefixText (ids) orderText" on the calling thread's connection of
    // the session, the extraction receiving each row; false, running
    // nothing, when the page is empty, too long or the connection is not
    // served. Failures are the database library's exceptions.
    bool Read(SQLiteSession& session, const std::string& prefixText, const std::string& orderText,
        const std::vector<std::int64_t>& ids, Poco::Data::AbstractExtraction& extraction);

    // Drops every statement (for a change of the view's queries); one that
    // runs meanwhile is finalized when it is done.
    void Clear();

    // Statements compiled so far and kept.
    std::size_t GetStatementCount() const;

private:
    struct Compiled;

    std::shared_ptr<Compiled> Find(sqlite3* handle, std::size_t placeholders, const std::string& prefixText,
        const std::string& orderText);

    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<Compiled>> mStatements;
};

} // namespace Quorvane
