/*
 * Checks on a real SQLite file that work inside a scoped transaction lasts only if its holder sets
 * the commit flag, and is rolled back when the scope ends by any other way tried here. A small
 * test table opens a session by path, and the fixture gives the tests that need a file a fresh
 * table object in a test folder. The threaded test starts its tasks together through RunAll and
 * puts them in order with Signal objects, so that a reader and two writers meet a transaction that
 * is still open. Its waits have a time bound, so a blocked thread shows as a failed check instead
 * of a hang.
 */
#include "Database/ScopedTransaction.h"

#include "Database/SQLiteSession.h"
#include "DatabaseTestFolder.h"

#include "Poco/Data/DataException.h"
#include "Poco/Data/Extraction.h"
#include "Poco/Data/SQLite/SQLiteException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace Quorvane {
namespace {

using Poco::Data::Keywords::into;

// A two-column table opened straight on a session.
class TestTable : public SQLiteDatabase {
public:
    explicit TestTable(std::string_view name = "Items") : SQLiteDatabase(name) {}

    void OpenAt(const std::string& path)
    {
        connection = SQLiteSession::GetSession(Poco::Path(path));
        columnCount = GetColumnCount();
        // IF NOT EXISTS matters because one test opens a second table object on the same file
        // while the first holds a transaction.
        connection->Execute("CREATE TABLE IF NOT EXISTS " + tableName
            + "(ID INTEGER PRIMARY KEY AUTOINCREMENT,Owner VARCHAR)");
    }

    std::int32_t GetColumnCount() const override { return 2; }
    const ColumnDefinition* GetColumn(std::int32_t n) const override
    {
        static const ColumnDefinition kColumns[] = {
            {"ID", SQL_INTEGER, COLUMN_PRIMARY_KEY | COLUMN_AUTOINCREMENT},
            {"Owner", SQL_VARCHAR, COLUMN_NOCASE},
        };
        // Column numbers are zero-based; 0 and 1 give a definition, while -1 or 2 gives null.
        return n >= 0 && n < 2 ? &kColumns[n] : nullptr;
    }

    std::int64_t Insert(const std::string& owner)
    {
        // The owner is bound to the placeholder, but the table name has to be joined into the text
        // because SQL cannot bind an identifier.
        connection->Execute(SqlStatement("INSERT INTO " + tableName + "(Owner) VALUES(?)", {owner}));
        // The writers in the threaded test rely on this being the row of their own insert, even
        // when another thread inserts at the same time.
        return GetLastInsertRowId();
    }

    std::vector<std::string> Owners()
    {
        std::vector<std::string> owners;
        // AUTOINCREMENT ids grow, so ordering by ID gives the order of insertion that the tests
        // compare against.
        connection->Execute("SELECT Owner FROM " + tableName + " ORDER BY ID", into(owners));
        return owners;
    }

    std::string OwnerOf(std::int64_t rowId)
    {
        std::string owner;
        connection->Execute(SqlStatement("SELECT Owner FROM " + tableName + " WHERE ID=?", {rowId}), into(owner));
        return owner;
    }
};

class ScopedTransactionTest : public ::testing::Test {
protected:
    void SetUp() override { mTable.OpenAt(mFolder.File("test.db")); }

    // Declared before the table: members are destroyed in reverse order, so the table object goes
    // first and the folder object after it.
    DatabaseTestFolder mFolder;
    TestTable mTable;
};

TEST(SQLiteDatabaseTest, TheTableNameLosesQuotesAndWhiteSpace)
{
    // The space at each end, the quote, tab, newline and carriage return all go, and the letters
    // close up.
    TestTable table(" Sound\"Data\tba\nse\r ");
    EXPECT_EQ(table.GetTableName(), "SoundDatabase");
    EXPECT_EQ(table.GetMinRangeLength(), 2);
    EXPECT_EQ(table.GetMaxIdsPerStatement(), 50);
    EXPECT_EQ(table.GetHighestRowId(), 0);
    EXPECT_EQ(table.GetConnection(), nullptr);
    // Without a connection the highest row id is simply 0, but asking for the last inserted id or
    // starting a transaction throws.
    EXPECT_THROW(table.GetLastInsertRowId(), Poco::Data::NotConnectedException);
    EXPECT_THROW(SQLiteDatabase::ScopedTransaction transaction(table), Poco::Data::NotConnectedException);
}

TEST_F(ScopedTransactionTest, CommitsOnlyWhenTheHolderSaysSo)
{
    {
        SQLiteDatabase::ScopedTransaction transaction(mTable);
        mTable.Insert("rolled back");
    }
    {
        SQLiteDatabase::ScopedTransaction transaction(mTable);
        mTable.Insert("kept");
        transaction.commit = true;
    }
    try {
        // Unwinding destroys the transaction before the handler below is entered, so the row is
        // already rolled back when the test goes on.
        SQLiteDatabase::ScopedTransaction transaction(mTable);
        mTable.Insert("thrown out");
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(mTable.Owners(), (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(mTable.GetConnection()->IsInTransaction());
}

TEST_F(ScopedTransactionTest, ASecondTransactionOnOneThreadFailsAndLeavesTheFirst)
{
    {
        SQLiteDatabase::ScopedTransaction outer(mTable);
        mTable.Insert("outer");
        TestTable sameFile;
        sameFile.OpenAt(mFolder.File("test.db"));
        // The constructor throws, so inner never exists and its destructor does not run; a
        // rollback from there could have ended the outer transaction.
        EXPECT_THROW(SQLiteDatabase::ScopedTransaction inner(sameFile), Poco::Data::SQLite::SQLiteException);
        EXPECT_TRUE(mTable.GetConnection()->IsInTransaction());
        // A further insert after the failure shows that the outer transaction still takes work and
        // commits both rows.
        mTable.Insert("outer again");
        outer.commit = true;
    }
    EXPECT_EQ(mTable.Owners(), (std::vector<std::string>{"outer", "outer again"}));
}

// Runs each task on a thread of its own; false when they have not all ended
// within the bound (the threads are then left behind).
bool RunAll(std::vector<std::function<void()>> tasks, std::chrono::seconds bound)
{
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        size_t running = 0;
    };
    // Shared with the threads because detached ones may still count themselves down after this
    // function has returned.
    auto state = std::make_shared<State>();
    // Set before any thread starts, since a task that ends at once already decrements it.
    state->running = tasks.size();
    std::vector<std::thread> threads;
    for (auto& task : tasks) {
        threads.emplace_back([state, task = std::move(task)] {
            // A task must not let an exception escape, as that would end the whole process through
            // std::terminate.
            task();
            std::lock_guard lock(state->mutex);
            --state->running;
            state->ended.notify_all();
        });
    }
    std::unique_lock lock(state->mutex);
    // The predicate is tested before waiting as well, so threads that finished early are not
    // missed; on a timeout its last value is returned.
    const bool ended = state->ended.wait_for(lock, bound, [&] { return state->running == 0; });
    // The wait returns with the mutex held; a late thread needs it to count itself down.
    lock.unlock();
    for (std::thread& thread : threads) {
        // Destroying a std::thread that is neither joined nor detached terminates the process, so
        // both outcomes must be handled.
        if (ended)
            thread.join();
        else
            thread.detach();
    }
    return ended;
}

// A one-shot signal between threads.
class Signal {
public:
    void Raise()
    {
        std::lock_guard lock(mMutex);
        mRaised = true;
        mChanged.notify_all();
    }
    // Returns false if the bound passes first. The flag is not reset, so a Raise that came before
    // the call is still seen.
    bool Wait(std::chrono::seconds bound)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, bound, [this] { return mRaised; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mRaised = false;
};

TEST_F(ScopedTransactionTest, OtherThreadsWorkOutsideATransactionThatRollsBack)
{
    // Takes row id 1 outside any transaction, which is why the writers' ids are later expected to
    // be greater than 1.
    mTable.Insert("before");
    constexpr auto kBound = std::chrono::seconds(30);
    auto inTransaction = std::make_shared<Signal>();
    auto readerDone = std::make_shared<Signal>();
    auto writersStarted = std::make_shared<Signal>();
    std::atomic<int> writersWaiting = 0;

    bool readerFinishedDuringTransaction = false;
    std::vector<std::string> seenInside;
    std::vector<std::string> seenByReader;
    std::int64_t rowIds[2] = {0, 0};
    std::string owners[2];

    std::vector<std::function<void()>> tasks;
    tasks.push_back([&] {
        SQLiteDatabase::ScopedTransaction transaction(mTable);
        mTable.Insert("transaction");
        seenInside = mTable.Owners();
        inTransaction->Raise();
        // The transaction stays open during this wait, so the result is true only if the reader
        // got through without waiting for its end.
        readerFinishedDuringTransaction = readerDone->Wait(kBound);
        writersStarted->Wait(kBound);
        // Never committed: rolled back here, while the writers wait.
    });
    tasks.push_back([&] {
        if (!inTransaction->Wait(kBound))
            return;
        seenByReader = mTable.Owners();
        readerDone->Raise();
    });
    for (int w = 0; w < 2; ++w) {
        tasks.push_back([&, w] {
            if (!inTransaction->Wait(kBound))
                return;
            // Raised before the insert, because the insert may block until the transaction ends,
            // and the transaction is itself waiting for this signal.
            if (++writersWaiting == 2)
                writersStarted->Raise();
            const std::string owner = "writer " + std::to_string(w);
            rowIds[w] = mTable.Insert(owner);
            owners[w] = mTable.OwnerOf(rowIds[w]);
        });
    }
    ASSERT_TRUE(RunAll(std::move(tasks), kBound)) << "the threads did not end";

    EXPECT_TRUE(readerFinishedDuringTransaction);
    EXPECT_EQ(seenInside, (std::vector<std::string>{"before", "transaction"}));
    EXPECT_EQ(seenByReader, (std::vector<std::string>{"before"}));
    for (int w = 0; w < 2; ++w) {
        EXPECT_GT(rowIds[w], 1) << w;
        EXPECT_EQ(owners[w], "writer " + std::to_string(w));
    }
    EXPECT_NE(rowIds[0], rowIds[1]);
    // The two writers may finish in either order, so only the first row and the number of rows are
    // fixed.
    std::vector<std::string> after = mTable.Owners();
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.front(), "before");
    EXPECT_EQ(std::count(after.begin(), after.end(), "transaction"), 0);
}

} // namespace
} // namespace Quorvane
