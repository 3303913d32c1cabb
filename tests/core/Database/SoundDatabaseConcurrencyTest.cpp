#include "Database/ScopedTransaction.h"
#include "Database/SQLiteSession.h"
#include "Database/SoundDatabase.h"
#include "Database/SoundDatabaseView.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "FailingSoundLibrary.h"
#include "OpenSoundDatabase.h"

#include "Poco/Data/SQLite/SQLiteException.h"
#include "Poco/Data/Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvane {
namespace SoundDatabaseConcurrencyTests {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Record = SoundDatabase::Record;
using namespace std::chrono_literals;

// How long the test waits for all its threads before it calls them stuck.
constexpr auto kWatchdog = 60s;
// How long one thread waits for another's signal. Writers queue behind the
// open transaction meanwhile, so it stays well below their busy timeout.
constexpr auto kSignalBound = 5s;
static_assert(kSignalBound < std::chrono::seconds(SQLiteSession::kBusyTimeoutSeconds));

class TestSoundLibrary : public FailingSoundLibrary {
public:
    void TellAdded(std::int64_t rowId)
    {
        SparseSet<long> ids;
        ids.Add(rowId);
        NotifyListeners(&Listener::SoundsAdded, ids);
    }
    // A change to some row: views reload their row ids at the next count.
    void TellChanged()
    {
        SparseSet<long> ids;
        ids.Add(1);
        NotifyListeners(&Listener::SoundsChanged, ids);
    }
};

// A one-shot signal with a bounded wait.
class Signal {
public:
    Signal() : mFuture(mPromise.get_future().share()) {}
    void Raise()
    {
        std::call_once(mOnce, [this] { mPromise.set_value(); });
    }
    bool Wait(std::chrono::milliseconds bound) const
    {
        return mFuture.wait_for(bound) == std::future_status::ready;
    }
    bool IsRaised() const { return Wait(0ms); }

private:
    std::promise<void> mPromise;
    std::shared_future<void> mFuture;
    std::once_flag mOnce;
};

// Counts a thread as done however its task ends.
struct CountOnExit {
    std::atomic<int>& count;
    ~CountOnExit() { ++count; }
};

// Everything the threads share. Held by shared pointer, so that threads left
// behind by a failed test never outlive what they use.
struct SharedState {
    Context context;
    OpenSoundDatabase table;
    TestSoundLibrary library;

    SoundDatabase& Database() { return table.Database(); }
    ObjectTreeLock& TreeLock() { return context.GetObjectTreeLock(); }

    Record MakeRecord(const std::string& name)
    {
        Record record;
        record.set_data_type(Db::DATA_TYPE_PROGRAM);
        record.mutable_info()->set_name(name);
        return record;
    }
    std::string NameOf(std::int64_t rowId)
    {
        Record read;
        return Database().SelectRecordsWhere(Db::COLUMN_ID, rowId, read) ? read.info().name() : "";
    }
};

// Runs each task on a thread of its own (with the context installed) and
// waits for all of them at most the watchdog's time. An exception that ends
// a task fails the test with its text. False when a task did not end; its
// thread is left behind then.
bool RunAll(const std::shared_ptr<SharedState>& state, std::vector<std::function<void()>> tasks)
{
    std::vector<std::thread> threads;
    std::vector<std::future<void>> ended;
    for (auto& task : tasks) {
        std::packaged_task<void()> packaged([state, task = std::move(task)] {
            Context::ScopedInstall install(&state->context);
            task();
        });
        ended.push_back(packaged.get_future());
        threads.emplace_back(std::move(packaged));
    }
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    bool allEnded = true;
    for (size_t t = 0; t < ended.size(); ++t) {
        if (ended[t].wait_until(deadline) != std::future_status::ready) {
            ADD_FAILURE() << "thread " << t << " did not end: a deadlock";
            allEnded = false;
            continue;
        }
        try {
            ended[t].get();
        } catch (const Poco::Exception& exception) {
            ADD_FAILURE() << "thread " << t << ": " << exception.displayText();
        } catch (const std::exception& exception) {
            ADD_FAILURE() << "thread " << t << ": " << exception.what();
        }
    }
    for (std::thread& thread : threads) {
        if (allEnded)
            thread.join();
        else
            thread.detach();
    }
    return allEnded;
}

// One thread imports inside a transaction that rolls back, taking the tree
// lock inside it; meanwhile writers insert records and a view pages and takes
// the tree lock between its pages.
TEST(SoundDatabaseConcurrencyTest, ARolledBackImportKeepsOtherThreadsRowsAndDoesNotHoldUpTheView)
{
    constexpr int kBaseRecords = 30;
    constexpr int kImportRecords = 20;
    constexpr int kWriters = 3;
    constexpr int kRecordsPerWriter = 15;
    constexpr int kPageSize = 8;
    constexpr int kPagesWhileOpen = 3;

    auto state = std::make_shared<SharedState>();
    state->table.Session().SetStatementLog({});
    ASSERT_EQ(state->table.Session().GetJournalMode(), "WAL");
    for (int i = 0; i < kBaseRecords; ++i) {
        Record record = state->MakeRecord("base-" + std::to_string(i));
        state->Database().WriteRecordGetRowId(record);
    }
    auto view = std::make_shared<SoundDatabaseView>(&state->Database(), &state->library, nullptr,
        SoundDatabaseViewBase::ColumnList(), Db::SortCondition(), Db::SearchCondition());

    // Signals and results; written by one thread each, read after the join.
    struct Results {
        Signal transactionOpen;
        Signal viewPagedWhileOpen;
        Signal writersQueued;
        std::atomic<bool> open{false};
        std::atomic<int> writersStarted{0};
        std::atomic<int> othersDone{0};

        std::vector<std::pair<std::int64_t, std::string>> importedInside;
        bool tookTreeLockInside = false;
        bool viewPagedInTime = false;

        std::vector<std::pair<std::int64_t, std::string>> written[kWriters];
        bool insertEndedWhileOpen[kWriters] = {};

        int viewPagesWhileOpen = 0;
        std::vector<std::string> viewedImportNames;
        int lastCount = 0;
    };
    auto results = std::make_shared<Results>();

    std::vector<std::function<void()>> tasks;
    tasks.push_back([state, results] {
        CountOnExit done{results->othersDone};
        {
            SQLiteDatabase::ScopedTransaction transaction(state->Database());
            results->open = true;
            for (int i = 0; i < kImportRecords / 2; ++i) {
                Record record = state->MakeRecord("import-" + std::to_string(i));
                const std::int64_t rowId = state->Database().WriteRecordGetRowId(record);
                results->importedInside.emplace_back(rowId, state->NameOf(rowId));
            }
            results->transactionOpen.Raise();
            results->viewPagedInTime = results->viewPagedWhileOpen.Wait(kSignalBound);
            results->writersQueued.Wait(kSignalBound);
            {
                // A progress item's update.
                ObjectTreeLock::WriteGuard tree(state->TreeLock());
                results->tookTreeLockInside = true;
            }
            for (int i = kImportRecords / 2; i < kImportRecords; ++i) {
                Record record = state->MakeRecord("import-" + std::to_string(i));
                const std::int64_t rowId = state->Database().WriteRecordGetRowId(record);
                results->importedInside.emplace_back(rowId, state->NameOf(rowId));
            }
            results->open = false;
            // Never committed: rolled back here, while the writers wait.
        }
    });
    for (int w = 0; w < kWriters; ++w) {
        tasks.push_back([state, results, w] {
            CountOnExit done{results->othersDone};
            if (results->transactionOpen.Wait(kSignalBound)) {
                if (++results->writersStarted == kWriters)
                    results->writersQueued.Raise();
                for (int i = 0; i < kRecordsPerWriter; ++i) {
                    const std::string name = "writer" + std::to_string(w) + "-" + std::to_string(i);
                    Record record = state->MakeRecord(name);
                    const std::int64_t rowId = state->Database().WriteRecordGetRowId(record);
                    if (i == 0)
                        results->insertEndedWhileOpen[w] = results->open;
                    EXPECT_EQ(record.id(), rowId);
                    EXPECT_EQ(state->NameOf(rowId), name) << "row " << rowId;
                    results->written[w].emplace_back(rowId, name);
                    state->library.TellAdded(rowId);
                }
            }
        });
    }
    tasks.push_back([state, results, view] {
        google::protobuf::RepeatedPtrField<Record> page;
        int start = 0;
        // Pages until the others are done, and once more after that.
        for (bool last = false; !last;) {
            last = results->othersDone == kWriters + 1;
            const bool openBefore = results->open;
            int count = 0;
            {
                // A reader that holds the tree lock while it asks the database.
                ObjectTreeLock::WriteGuard tree(state->TreeLock());
                state->library.TellChanged();
                count = view->CountResults();
            }
            view->ReadRecords(&page, kPageSize, count > 0 ? start % count : 0);
            start += kPageSize;
            for (const Record& record : page) {
                if (record.info().name().rfind("import-", 0) == 0)
                    results->viewedImportNames.push_back(record.info().name());
            }
            if (openBefore && results->open && results->transactionOpen.IsRaised()
                && ++results->viewPagesWhileOpen == kPagesWhileOpen)
                results->viewPagedWhileOpen.Raise();
            results->lastCount = count;
        }
    });
    ASSERT_TRUE(RunAll(state, std::move(tasks)));

    // Inside its transaction the importer read its own rows back.
    ASSERT_EQ(results->importedInside.size(), size_t(kImportRecords));
    for (int i = 0; i < kImportRecords; ++i)
        EXPECT_EQ(results->importedInside[i].second, "import-" + std::to_string(i));
    EXPECT_TRUE(results->tookTreeLockInside);

    // The view paged while the transaction stayed open, and never saw its rows.
    EXPECT_TRUE(results->viewPagedInTime);
    EXPECT_GE(results->viewPagesWhileOpen, kPagesWhileOpen);
    EXPECT_TRUE(results->viewedImportNames.empty()) << results->viewedImportNames.front();

    // The rolled-back rows are gone; every writer's row is there under the row
    // id its writer got, and no writer's insert went into the transaction.
    SharedState& after = *state;
    EXPECT_EQ(after.table.Query<std::int64_t>("SELECT count(*) FROM SoundDatabase WHERE Name LIKE 'import-%'"), 0);
    std::set<std::int64_t> rowIds;
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_FALSE(results->insertEndedWhileOpen[w]) << "writer " << w;
        ASSERT_EQ(results->written[w].size(), size_t(kRecordsPerWriter)) << "writer " << w;
        for (const auto& [rowId, name] : results->written[w]) {
            EXPECT_TRUE(rowIds.insert(rowId).second) << "row " << rowId << " given twice";
            EXPECT_EQ(after.NameOf(rowId), name) << "row " << rowId;
        }
    }
    constexpr int kSurviving = kBaseRecords + kWriters * kRecordsPerWriter;
    EXPECT_EQ(after.table.Query<std::int64_t>("SELECT count(*) FROM SoundDatabase"), kSurviving);
    // The view's last page came after every writer's notification.
    EXPECT_EQ(results->lastCount, kSurviving);
    view.reset();
}

// A writer that holds the tree lock (as a stored object does while it writes
// itself) and waits for the database behind a transaction whose thread waits
// for that tree lock: the writer fails after its busy timeout with the
// library's exception, and the transaction goes on.
TEST(SoundDatabaseConcurrencyTest, AWriterBlockedLongerThanTheBusyTimeoutFailsInsteadOfDeadlocking)
{
    struct Case {
        const char* what;
        std::function<void(SoundDatabase&)> write;
    };
    const Case cases[] = {
        {"an insert",
            [](SoundDatabase& database) {
                Record record;
                record.mutable_info()->set_name("blocked");
                database.WriteRecordGetRowId(record);
            }},
        {"a second transaction",
            [](SoundDatabase& database) {
                SQLiteDatabase::ScopedTransaction transaction(database);
                transaction.commit = true;
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = std::make_shared<SharedState>();
        state->table.Session().SetStatementLog({});
        struct Results {
            Signal transactionOpen;
            Signal writerHoldsTree;
            bool writerFailedLocked = false;
            std::string failure;
            bool treeLockInside = false;
        };
        auto results = std::make_shared<Results>();

        std::vector<std::function<void()>> tasks;
        tasks.push_back([state, results] {
            SQLiteDatabase::ScopedTransaction transaction(state->Database());
            Record first = state->MakeRecord("import-0");
            state->Database().WriteRecordGetRowId(first);
            results->transactionOpen.Raise();
            if (!results->writerHoldsTree.Wait(kSignalBound))
                return;
            ObjectTreeLock::WriteGuard tree(state->TreeLock());
            results->treeLockInside = true;
            Record second = state->MakeRecord("import-1");
            state->Database().WriteRecordGetRowId(second);
            transaction.commit = true;
        });
        tasks.push_back([state, results, write = c.write] {
            if (!results->transactionOpen.Wait(kSignalBound))
                return;
            // The shortest busy timeout the library takes, for this thread's
            // connection only.
            state->table.Session().GetConnection().setConnectionTimeout(1);
            ObjectTreeLock::WriteGuard tree(state->TreeLock());
            results->writerHoldsTree.Raise();
            try {
                write(state->Database());
            } catch (const Poco::Data::SQLite::DBLockedException& exception) {
                results->writerFailedLocked = true;
                results->failure = exception.displayText();
            }
        });
        ASSERT_TRUE(RunAll(state, std::move(tasks)));

        EXPECT_TRUE(results->writerFailedLocked);
        EXPECT_FALSE(results->failure.empty());
        EXPECT_TRUE(results->treeLockInside);
        EXPECT_EQ(state->table.Query<std::int64_t>("SELECT count(*) FROM SoundDatabase WHERE Name LIKE 'import-%'"),
            2);
        EXPECT_EQ(state->table.Query<std::int64_t>("SELECT count(*) FROM SoundDatabase"), 2);
    }
}

} // namespace SoundDatabaseConcurrencyTests
} // namespace Quorvane
