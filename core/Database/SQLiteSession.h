#pragma once

#include "Database/SparseSet.h"
#include "Database/SqlStatement.h"

#include "Poco/Data/AbstractBinding.h"
#include "Poco/Data/AbstractExtraction.h"
#include "Poco/Data/Statement.h"
#include "Poco/Path.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Poco::Data {
class Session;
} // namespace Poco::Data

namespace Quorvane {

struct SQLiteThreadConnections;

// The program's access to one SQLite database file, shared by every table
// object that uses that file: one SQLiteSession per path text, from
// GetSession only, alive while a shared pointer holds it.
//
// Connections: each thread that runs statements through the session gets a
// Poco Data session of its own ("SQLite" connector, login timeout 60 s, busy
// timeout 10 s, the file's journal mode), opened on its first statement and
// closed when the thread ends or the SQLiteSession goes, whichever is first.
// So a transaction holds only the statements of the thread that began it,
// GetLastInsertRowId answers the calling thread's last insert, and no Poco
// session is used by two threads. In WAL mode readers never wait for a
// writer; a writer waits for another writer at most the busy timeout and then
// fails with the library's SQLite exception (DBLockedException).
//
// Failures of statements are exceptions of the database library; nothing is
// caught here but a failed journal-mode change. Any thread but the audio
// threads.
class SQLiteSession {
public:
    using Extraction = Poco::Data::AbstractExtraction::Ptr;
    using Binding = Poco::Data::AbstractBinding::Ptr;
    // Receives the display text of each statement before it runs, on the
    // thread that runs it (possibly several threads at once).
    using StatementLog = std::function<void(const std::string& displayText)>;

    static constexpr int kLoginTimeoutSeconds = 60;
    static constexpr int kBusyTimeoutSeconds = 10;

    // The login timeout of connections opened from now on, in seconds
    // (kLoginTimeoutSeconds unless changed): the library retries opening a
    // file that it cannot open for that long before it fails. For tests;
    // returns the previous value.
    static int SetLoginTimeout(int seconds);

    // The live session of the path's text, or a new one. Throws the library's
    // exception when the file cannot be opened (nothing is registered then).
    // Two path texts for one file give two sessions.
    static std::shared_ptr<SQLiteSession> GetSession(const Poco::Path& path);

    virtual ~SQLiteSession();
    SQLiteSession(const SQLiteSession&) = delete;
    SQLiteSession& operator=(const SQLiteSession&) = delete;

    const Poco::Path& GetPath() const { return mPath; }
    // The journal-mode word chosen for the file; each thread's connection
    // opens with it.
    std::string GetJournalMode() const;

    // Sets the calling thread's connection's busy timeout and journal mode
    // ("WAL" or "DELETE"), and the mode of connections opened from now on. A
    // refused change prints two lines on standard output and leaves the
    // connection usable; other failures throw.
    void SetJournalMode(const std::string& mode);

    // Each runs one statement at once on the calling thread's connection and
    // returns true. An extraction receives the rows (a null one: results are
    // dropped); an extraction given to several statements keeps collecting.
    // A binding is bound after the statement's own values.
    bool Execute(const SqlStatement& statement);
    bool Execute(const SqlStatement& statement, const Extraction& extraction);
    bool Execute(const SqlStatement& statement, const Binding& binding);

    // A Poco statement on the calling thread's connection with the text and
    // the bound values, logged now and not yet run, for callers that need
    // Poco's own execution control (row ranges, done(), a RecordSet).
    // Use it on the calling thread only.
    Poco::Data::Statement Prepare(const SqlStatement& statement);

    // The statement followed by " WHERE rowid BETWEEN first AND last-1" for
    // the half-open range [first, last).
    bool ExecuteForRowRange(const SqlStatement& statement, const Extraction& extraction,
        std::int64_t first, std::int64_t last);
    // The statement followed by " WHERE rowid IN (ids joined by ",")".
    bool ExecuteForRowIds(const SqlStatement& statement, const Extraction& extraction,
        const std::vector<std::int64_t>& ids);
    // Runs the statement for every id of the half-open ranges (ascending,
    // disjoint): runs of at least minRangeLength ids as one BETWEEN statement
    // each, when met; isolated ids gathered into IN lists of up to
    // maxIdsPerStatement ids, a list running once it is full and the rest at
    // the end. False, running nothing, when there is no range.
    bool ExecuteForIdRanges(const SqlStatement& statement, const Extraction& extraction,
        const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
        int minRangeLength, int maxIdsPerStatement);
    // The same for a set of row ids, walking its intervals in ascending order.
    bool ExecuteForIdSet(const SqlStatement& statement, const Extraction& extraction,
        const SparseSet<long>& ids, int minRangeLength, int maxIdsPerStatement);

    // "BEGIN IMMEDIATE" on the calling thread's connection: the write lock is
    // taken now (waiting at most the busy timeout), so the transaction cannot
    // fail later because another connection wrote in between. Throws when the
    // thread is inside a transaction already.
    void BeginTransaction();
    // "COMMIT" when commit is true, else "ROLLBACK".
    void EndTransaction(bool commit);
    // Whether the calling thread's connection is inside a transaction.
    bool IsInTransaction();

    // The row id of the last row the calling thread inserted through this
    // session; 0 before any.
    std::int64_t GetLastInsertRowId();

    // The calling thread's connection (opened when it has none), for callers
    // that need Poco's own classes (a RecordSet, the C handle). Valid on the
    // calling thread while the session lives and the thread runs.
    Poco::Data::Session& GetConnection();
    // Connections open now, one per thread that used the session.
    size_t GetConnectionCount() const;

    // Installs the statement log (an empty function removes it). Statements
    // that open a connection are not logged.
    void SetStatementLog(StatementLog log);

private:
    struct Connections;
    friend struct SQLiteThreadConnections;

    explicit SQLiteSession(const Poco::Path& path);

    std::shared_ptr<Poco::Data::Session> OpenConnection();
    void ApplyJournalMode(Poco::Data::Session& connection, const std::string& mode);
    bool Run(const SqlStatement& statement, const Extraction* extraction, const Binding* binding);

    const Poco::Path mPath;
    const std::string mKey;
    mutable std::mutex mModeMutex;
    std::string mJournalMode;
    std::shared_ptr<Connections> mConnections;
    std::mutex mLogMutex;
    std::shared_ptr<const StatementLog> mLog;
};

} // namespace Quorvane
