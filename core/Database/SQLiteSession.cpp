/*
 * Keeps one shared session per path text in a process-wide registry, and in each session a table
 * of Poco connections keyed by thread id. A statement goes through Prepare, which finds or opens
 * the calling thread's connection, and then through Run, which adds the caller's binding and
 * extraction and executes it. A connection leaves the table when its thread ends, through a
 * thread-local list of weak pointers, or when the session is destroyed. The registry also counts
 * live sessions, because the SQLite connector has to be registered before a connection can open.
 */
#include "Database/SQLiteSession.h"

#include "Database/SQLiteJournalMode.h"

#include "Poco/Data/Binding.h"
#include "Poco/Data/Extraction.h"
#include "Poco/Data/LOB.h"
#include "Poco/Data/SQLite/Connector.h"
#include "Poco/Data/SQLite/SQLiteException.h"
#include "Poco/Data/SQLite/Utility.h"
#include "Poco/Data/Session.h"
#include "Poco/Data/Statement.h"

#include <sqlite3.h>

#include <atomic>
#include <iostream>
#include <map>
#include <thread>
#include <unordered_map>

namespace Quorvane {

// The session owns this table and threads refer to it weakly. An ending thread that manages to
// lock its weak pointer keeps the mutex and the map alive, even if the session goes at the same
// moment.
struct SQLiteSession::Connections {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::shared_ptr<Poco::Data::Session>> byThread;
};

// The sessions whose connections the current thread opened; at the thread's
// end its connections are closed (those whose session still lives).
struct SQLiteThreadConnections {
    std::vector<std::weak_ptr<SQLiteSession::Connections>> used;

    void Add(const std::shared_ptr<SQLiteSession::Connections>& connections)
    {
        // Dropping expired tables on each addition keeps the list short in a long-lived thread
        // that uses many short-lived sessions.
        std::erase_if(used, [](const auto& entry) { return entry.expired(); });
        used.push_back(connections);
    }

    ~SQLiteThreadConnections()
    {
        const std::thread::id self = std::this_thread::get_id();
        for (const auto& entry : used) {
            std::shared_ptr<Poco::Data::Session> closing;
            if (auto connections = entry.lock()) {
                std::lock_guard lock(connections->mutex);
                auto found = connections->byThread.find(self);
                if (found != connections->byThread.end()) {
                    // Whichever takes the mutex first, this thread or the session's destructor,
                    // removes the connection from the table, so the other finds nothing left to
                    // close.
                    closing = std::move(found->second);
                    connections->byThread.erase(found);
                }
            }
            // The connection closes here, outside the table's mutex.
        }
    }
};

namespace {

thread_local SQLiteThreadConnections tThreadConnections;

std::atomic<int> gLoginTimeoutSeconds = SQLiteSession::kLoginTimeoutSeconds;

// The owner pointer serves only for comparison: in the session's destructor the weak pointer has
// already expired and can no longer tell whose entry this is.
struct RegistryEntry {
    std::weak_ptr<SQLiteSession> session;
    const SQLiteSession* owner = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, RegistryEntry> entries;
    int liveSessions = 0; // guarded by mutex; the connector is registered while > 0
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

Poco::Data::AbstractBinding::Ptr MakeBinding(const BoundValue& value)
{
    using namespace Poco::Data::Keywords;
    // The case numbers are positions in BoundValue's variant, so a change in the order of its
    // alternatives must be repeated here. bind() stores a copy of the value, which lets the
    // temporaries made below end before the statement runs.
    switch (value.Get().index()) {
    case 1:
        return bind(Poco::Int64(std::get<std::int64_t>(value.Get())));
    case 2:
        return bind(std::get<double>(value.Get()));
    case 3:
        return bind(std::get<std::string>(value.Get()));
    case 4: {
        const BoundValue::Blob& blob = std::get<BoundValue::Blob>(value.Get());
        return bind(Poco::Data::BLOB(blob.data(), blob.size()));
    }
    default:
        // use() keeps a reference instead of a copy; that works here because the null keyword is a
        // library constant.
        return use(Poco::Data::Keywords::null);
    }
}

} // namespace

int SQLiteSession::SetLoginTimeout(int seconds)
{
    return gLoginTimeoutSeconds.exchange(seconds);
}

std::shared_ptr<SQLiteSession> SQLiteSession::GetSession(const Poco::Path& path)
{
    Registry& registry = GetRegistry();
    // Held while the constructor opens the file, so two threads asking for the same path cannot
    // both build a session. The price is that a slow open makes other GetSession calls and session
    // destructors wait.
    std::lock_guard lock(registry.mutex);
    const std::string key = path.toString();
    auto found = registry.entries.find(key);
    if (found != registry.entries.end()) {
        // An entry can outlive its session's last shared pointer while the destructor waits for
        // the registry mutex. The lock then fails, and the new session below overwrites the entry.
        if (auto live = found->second.session.lock())
            return live;
    }
    std::shared_ptr<SQLiteSession> session(new SQLiteSession(path));
    registry.entries[key] = RegistryEntry{session, session.get()};
    return session;
}

// Runs under the registry mutex (from GetSession).
SQLiteSession::SQLiteSession(const Poco::Path& path)
    : mPath(path), mKey(path.toString()), mConnections(std::make_shared<Connections>())
{
    Registry& registry = GetRegistry();
    if (registry.liveSessions++ == 0)
        Poco::Data::SQLite::Connector::registerConnector();
    try {
        auto connection = std::make_shared<Poco::Data::Session>(
            Poco::Data::SQLite::Connector::KEY, mKey, gLoginTimeoutSeconds.load());
        // Asked after the open, because statfs fails on a path that does not exist, and an
        // unreadable type would choose WAL even on NFS.
        mJournalMode = GetJournalModeForFile(mKey);
        ApplyJournalMode(*connection, mJournalMode);
        std::lock_guard lock(mConnections->mutex);
        mConnections->byThread.emplace(std::this_thread::get_id(), std::move(connection));
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the count taken above is
        // given back here.
        if (--registry.liveSessions == 0)
            Poco::Data::SQLite::Connector::unregisterConnector();
        throw;
    }
    tThreadConnections.Add(mConnections);
}

SQLiteSession::~SQLiteSession()
{
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mutex);
        // A new session for the same path may have taken the entry already.
        auto found = registry.entries.find(mKey);
        if (found != registry.entries.end() && found->second.owner == this)
            registry.entries.erase(found);
        if (--registry.liveSessions == 0)
            Poco::Data::SQLite::Connector::unregisterConnector();
    }
    // Declared outside the locked block so that the connections close after the table's mutex is
    // released.
    std::unordered_map<std::thread::id, std::shared_ptr<Poco::Data::Session>> closing;
    {
        std::lock_guard lock(mConnections->mutex);
        closing.swap(mConnections->byThread);
    }
    closing.clear();
}

std::string SQLiteSession::GetJournalMode() const
{
    std::lock_guard lock(mModeMutex);
    return mJournalMode;
}

void SQLiteSession::SetJournalMode(const std::string& mode)
{
    {
        std::lock_guard lock(mModeMutex);
        mJournalMode = mode;
    }
    // The stored word is already the new one here, so a connection that GetConnection has to open
    // starts with it, and applying it again changes nothing. Connections that other threads
    // already hold are not touched by this call.
    ApplyJournalMode(GetConnection(), mode);
}

void SQLiteSession::ApplyJournalMode(Poco::Data::Session& connection, const std::string& mode)
{
    // The busy timeout comes first because changing the journal mode can itself have to wait for
    // another connection's lock.
    connection.setConnectionTimeout(kBusyTimeoutSeconds);
    try {
        Poco::Data::Statement statement(connection);
        statement << "PRAGMA journal_mode=" << mode;
        statement.execute();
    } catch (const Poco::Data::SQLite::SQLiteException& exception) {
        std::cout << "Failed to set WAL journal mode: " << exception.displayText() << "\n"
                  << "\tThe filesystem may not be compatible.\n"
                  << std::flush;
    }
}

std::shared_ptr<Poco::Data::Session> SQLiteSession::OpenConnection()
{
    auto connection = std::make_shared<Poco::Data::Session>(
        Poco::Data::SQLite::Connector::KEY, mKey, gLoginTimeoutSeconds.load());
    // Uses the word stored in the session, so the file system is not asked again for each thread.
    ApplyJournalMode(*connection, GetJournalMode());
    return connection;
}

Poco::Data::Session& SQLiteSession::GetConnection()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(mConnections->mutex);
        auto found = mConnections->byThread.find(self);
        if (found != mConnections->byThread.end())
            return *found->second;
    }
    // Opening may wait for the file: not under the table's mutex. Only this
    // thread adds its own entry, so nobody else can have added it meanwhile.
    std::shared_ptr<Poco::Data::Session> connection = OpenConnection();
    // The reference outlives the move below: the table takes over the pointer, while the Poco
    // session itself stays where it is.
    Poco::Data::Session& result = *connection;
    {
        std::lock_guard lock(mConnections->mutex);
        mConnections->byThread.emplace(self, std::move(connection));
    }
    // Reached only after opening, so the thread lists this table once per connection and can close
    // the connection when it ends.
    tThreadConnections.Add(mConnections);
    return result;
}

size_t SQLiteSession::GetConnectionCount() const
{
    std::lock_guard lock(mConnections->mutex);
    return mConnections->byThread.size();
}

void SQLiteSession::SetStatementLog(StatementLog log)
{
    std::shared_ptr<const StatementLog> installed;
    if (log)
        installed = std::make_shared<const StatementLog>(std::move(log));
    std::lock_guard lock(mLogMutex);
    mLog = std::move(installed);
}

Poco::Data::Statement SQLiteSession::Prepare(const SqlStatement& statement)
{
    // The shared pointer keeps the function alive during the call even if another thread replaces
    // the log meanwhile. Calling it without the mutex lets a log function call SetStatementLog
    // itself.
    std::shared_ptr<const StatementLog> log;
    {
        std::lock_guard lock(mLogMutex);
        log = mLog;
    }
    if (log)
        (*log)(statement.GetDisplayText());

    Poco::Data::Statement prepared(GetConnection());
    prepared << statement.GetText();
    // Poco assigns bindings to placeholders in the order they are added, so these values must
    // precede the binding that Run adds.
    for (const BoundValue& value : statement.GetValues())
        prepared.addBind(MakeBinding(value));
    return prepared;
}

// A null pointer means the Execute overload has no such argument, and isNull() means the caller
// passed an empty one; both are skipped. The result is true whenever it returns, since failures
// leave as exceptions.
bool SQLiteSession::Run(const SqlStatement& statement, const Extraction* extraction, const Binding* binding)
{
    Poco::Data::Statement running = Prepare(statement);
    if (binding && !binding->isNull())
        running.addBind(*binding);
    if (extraction && !extraction->isNull())
        running.addExtract(*extraction);
    running.execute();
    return true;
}

bool SQLiteSession::Execute(const SqlStatement& statement)
{
    return Run(statement, nullptr, nullptr);
}

bool SQLiteSession::Execute(const SqlStatement& statement, const Extraction& extraction)
{
    return Run(statement, &extraction, nullptr);
}

bool SQLiteSession::Execute(const SqlStatement& statement, const Binding& binding)
{
    return Run(statement, nullptr, &binding);
}

bool SQLiteSession::ExecuteForRowRange(const SqlStatement& statement, const Extraction& extraction,
    std::int64_t first, std::int64_t last)
{
    SqlStatement ranged = statement;
    // The exclusive end becomes inclusive: first 5 and last 8 give BETWEEN 5 AND 7. The clause is
    // appended at the end, so the statement must not have a WHERE of its own.
    ranged.Append(" WHERE rowid BETWEEN ").AppendInteger(first).Append(" AND ").AppendInteger(last - 1);
    return Execute(ranged, extraction);
}

bool SQLiteSession::ExecuteForRowIds(const SqlStatement& statement, const Extraction& extraction,
    const std::vector<std::int64_t>& ids)
{
    SqlStatement listed = statement;
    // Ids 3 and 7 give IN (3,7). An empty list gives IN (), which SQLite accepts and which matches
    // no row.
    listed.Append(" WHERE rowid IN (");
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            listed.Append(",");
        listed.AppendInteger(ids[i]);
    }
    listed.Append(")");
    return Execute(listed, extraction);
}

// With minRangeLength 3 and maxIdsPerStatement 2, the ranges [1,5), [7,8) and [9,11) run as
// BETWEEN 1 AND 4, then IN (7,9), then IN (10). Because short runs wait in the list while long
// ones run at once, rows may arrive out of id order: [1,2) before [5,9) delivers 5 to 8 first.
bool SQLiteSession::ExecuteForIdRanges(const SqlStatement& statement, const Extraction& extraction,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
    int minRangeLength, int maxIdsPerStatement)
{
    if (ranges.empty())
        return false;
    std::vector<std::int64_t> pending;
    for (const auto& [first, last] : ranges) {
        if (last - first >= minRangeLength) {
            ExecuteForRowRange(statement, extraction, first, last);
            continue;
        }
        for (std::int64_t id = first; id < last; ++id) {
            pending.push_back(id);
            // A full list runs at once, also inside a short run.
            if (static_cast<std::int64_t>(pending.size()) >= maxIdsPerStatement) {
                ExecuteForRowIds(statement, extraction, pending);
                pending.clear();
            }
        }
    }
    if (!pending.empty())
        ExecuteForRowIds(statement, extraction, pending);
    return true;
}

bool SQLiteSession::ExecuteForIdSet(const SqlStatement& statement, const Extraction& extraction,
    const SparseSet<long>& ids, int minRangeLength, int maxIdsPerStatement)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    ranges.reserve(ids.GetRangeCount());
    for (const auto& [first, last] : ids.GetRanges())
        ranges.emplace_back(first, last);
    return ExecuteForIdRanges(statement, extraction, ranges, minRangeLength, maxIdsPerStatement);
}

void SQLiteSession::BeginTransaction()
{
    Execute("BEGIN IMMEDIATE");
}

void SQLiteSession::EndTransaction(bool commit)
{
    Execute(commit ? "COMMIT" : "ROLLBACK");
}

bool SQLiteSession::IsInTransaction()
{
    // SQLite switches autocommit off while a transaction is open. Asking it also covers a
    // transaction that SQLite rolled back by itself after an error, which a flag kept here would
    // miss.
    return sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(GetConnection())) == 0;
}

std::int64_t SQLiteSession::GetLastInsertRowId()
{
    Poco::Int64 rowId = 0;
    // into() refers to the local variable, which is filled before Execute returns.
    Execute("select last_insert_rowid()", Poco::Data::Keywords::into(rowId));
    return rowId;
}

} // namespace Quorvane
