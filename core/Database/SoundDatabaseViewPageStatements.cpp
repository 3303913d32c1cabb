/*
 * Runs a page query through statements that stay compiled between pages. Read takes the calling
 * thread's connection, rounds the number of ids up to a placeholder count, gets the matching
 * statement from Find, binds the ids and hands each row to the extraction. Find looks in
 * mStatements under mMutex and compiles what is not there. Statements are shared, so Clear can
 * empty the list while a Read still holds its own.
 */
#include "Database/SoundDatabaseViewPageStatements.h"

#include "Database/SQLiteSession.h"
#include "Database/SQLiteStatementRun.h"

#include "Poco/Data/SQLite/Extractor.h"
#include "Poco/Data/SQLite/Utility.h"

#include <sqlite3.h>

namespace Quorvane {

// One compiled statement and what it was compiled for; finalized when the
// last holder lets go.
struct SoundDatabaseViewPageStatements::Compiled {
    Compiled(sqlite3* handle, std::size_t placeholders, std::string prefixText, std::string orderText)
        : handle(handle), placeholders(placeholders), prefixText(std::move(prefixText)),
          orderText(std::move(orderText))
    {
    }
    ~Compiled() { sqlite3_finalize(statement); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;

    sqlite3* const handle;
    const std::size_t placeholders;
    const std::string prefixText;
    const std::string orderText;
    sqlite3_stmt* statement = nullptr;
};

namespace {

// Rounds up by doubling from 8, so pages of similar length share a statement: 5 ids use 8
// placeholders, 9 use 16 and 100 use 128.
std::size_t PlaceholderCount(std::size_t ids)
{
    std::size_t count = SoundDatabaseViewPageStatements::kMinPlaceholders;
    while (count < ids)
        count *= 2;
    return count;
}

} // namespace

SoundDatabaseViewPageStatements::~SoundDatabaseViewPageStatements() = default;

std::shared_ptr<SoundDatabaseViewPageStatements::Compiled> SoundDatabaseViewPageStatements::Find(
    sqlite3* handle, std::size_t placeholders, const std::string& prefixText, const std::string& orderText)
{
    {
        std::lock_guard lock(mMutex);
        for (const std::shared_ptr<Compiled>& compiled : mStatements) {
            // The texts are part of the key, so a changed query never gets a statement compiled
            // for the old one.
            if (compiled->handle == handle && compiled->placeholders == placeholders &&
                compiled->prefixText == prefixText && compiled->orderText == orderText)
                return compiled;
        }
    }
    // Compiled outside the lock; only the calling thread uses its connection.
    auto compiled = std::make_shared<Compiled>(handle, placeholders, prefixText, orderText);
    std::string text = prefixText;
    // The list takes 2 * placeholders + 2 characters with its leading space and brackets: 18 for 8
    // placeholders.
    text.reserve(prefixText.size() + 2 * placeholders + 2 + orderText.size());
    text += " (";
    for (std::size_t i = 0; i < placeholders; ++i)
        text += i == 0 ? "?" : ",?";
    text += ")";
    text += orderText;
    const int rc =
        sqlite3_prepare_v3(handle, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
            &compiled->statement, nullptr);
    // The new entry is not in the list yet, so a failed compilation leaves nothing behind;
    // finalizing its null statement does nothing.
    if (rc != SQLITE_OK)
        Poco::Data::SQLite::Utility::throwException(handle, rc, text);
    std::lock_guard lock(mMutex);
    mStatements.push_back(compiled);
    return compiled;
}

bool SoundDatabaseViewPageStatements::Read(SQLiteSession& session, const std::string& prefixText,
    const std::string& orderText, const std::vector<std::int64_t>& ids, Poco::Data::AbstractExtraction& extraction)
{
    // The upper bound also keeps PlaceholderCount at 1024 or below, which means at most eight
    // statements for one connection and query text.
    if (ids.empty() || ids.size() > kMaxPlaceholders)
        return false;
    sqlite3* handle = Poco::Data::SQLite::Utility::dbHandle(session.GetConnection());
    // A statement finalized on another thread than its connection's needs
    // the connection's own mutex.
    if (handle == nullptr || sqlite3_db_mutex(handle) == nullptr)
        return false;
    // Held until the function returns, so that Clear cannot finalize the statement during the run.
    // It is declared before the run object and therefore outlives it.
    const std::shared_ptr<Compiled> compiled = Find(handle, PlaceholderCount(ids.size()), prefixText, orderText);
    sqlite3_stmt* statement = compiled->statement;
    const SQLiteStatementRun run(statement);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const int rc = sqlite3_bind_int64(statement, static_cast<int>(i + 1), ids[i]);
        if (rc != SQLITE_OK)
            Poco::Data::SQLite::Utility::throwException(handle, rc);
    }
    auto* extractor = new Poco::Data::SQLite::Extractor(statement);
    extraction.setExtractor(extractor);
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            Poco::Data::SQLite::Utility::throwException(handle, rc, sqlite3_sql(statement));
        // The null flags are cached per row.
        extractor->reset();
        extraction.extract(0);
    }
    return true;
}

void SoundDatabaseViewPageStatements::Clear()
{
    // Declared before the lock and so destroyed after it: the statements are finalized once mMutex
    // is free again.
    std::vector<std::shared_ptr<Compiled>> dropped;
    std::lock_guard lock(mMutex);
    dropped.swap(mStatements);
}

std::size_t SoundDatabaseViewPageStatements::GetStatementCount() const
{
    std::lock_guard lock(mMutex);
    return mStatements.size();
}

} // namespace Quorvane
